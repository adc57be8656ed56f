// The editor: a GDI-drawn child window with one slider per parameter. A drag
// is one gesture: beginEdit, performEdit for every move, endEdit.
#pragma once

#include "public.sdk/source/common/pluginview.h"

#include <windows.h>

namespace tiltgain {

class Controller;

class TiltView : public Steinberg::CPluginView {
public:
    explicit TiltView(Controller* owner);
    ~TiltView() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    void attachedToParent() SMTG_OVERRIDE;
    void removedFromParent() SMTG_OVERRIDE;

    void valueChanged();

    static constexpr int kWidth = 360;
    static constexpr int kHeight = 140;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc);
    int sliderAt(int x, int y) const;
    void editTo(int slider, int x);
    void endGesture();

    Controller* controller; // one reference, taken in the constructor
    HWND window = nullptr;
    int dragging = -1; // index of the slider being dragged
};

} // namespace tiltgain
