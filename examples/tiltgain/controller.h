// The edit controller: two parameters, the component state mirrored into them,
// and the GDI editor.
#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"

namespace tiltgain {

class TiltView;

class Controller : public Steinberg::Vst::EditController {
public:
    static Steinberg::FUnknown* create() {
        return static_cast<Steinberg::Vst::IEditController*>(new Controller());
    }

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API
    setParamNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;

    // The open editor, if any, is told of every value change (edits from the
    // host as well as its own), so it always shows the current values.
    void setEditor(TiltView* editor) { openEditor = editor; }

private:
    TiltView* openEditor = nullptr; // not owned; cleared by the editor
};

} // namespace tiltgain
