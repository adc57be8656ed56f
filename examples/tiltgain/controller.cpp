/*
 * Publishes the gain and tilt parameters and keeps an open editor in step with them. Changes from
 * the host, from a loaded component state and from the editor itself all pass through
 * setParamNormalized, which is the one place that triggers a repaint.
 */
#include "controller.h"

#include "editor_view.h"
#include "ids.h"
#include "state_format.h"

#include "public.sdk/source/vst/vstparameters.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace tiltgain {

tresult PLUGIN_API Controller::initialize(FUnknown* context) {
    const tresult result = EditController::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    parameters.addParameter(new RangeParameter(STR16("Gain"), kGainId, STR16("dB"), kGainMinDb,
                                               kGainMaxDb, kGainDefaultDb));
    parameters.addParameter(new RangeParameter(STR16("Tilt"), kTiltId, STR16("dB"), kTiltMinDb,
                                               kTiltMaxDb, kTiltDefaultDb));
    return kResultOk;
}

tresult PLUGIN_API Controller::setComponentState(IBStream* state) {
    Settings settings = defaultSettings();
    // Returning here leaves both parameters as they were: nothing is set until the whole state has
    // been read.
    if (!readSettings(state, settings)) {
        return kResultFalse;
    }
    setParamNormalized(kGainId, settings.gain);
    setParamNormalized(kTiltId, settings.tilt);
    return kResultOk;
}

tresult PLUGIN_API Controller::setParamNormalized(ParamID tag, ParamValue value) {
    const tresult result = EditController::setParamNormalized(tag, value);
    if (openEditor != nullptr) {
        openEditor->valueChanged();
    }
    return result;
}

IPlugView* PLUGIN_API Controller::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) {
        return nullptr;
    }
    // The caller receives the new view's first reference; the view in turn holds one on this
    // controller.
    return new TiltView(this);
}

} // namespace tiltgain
