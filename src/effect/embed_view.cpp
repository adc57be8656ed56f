#include "effect/embed_view.h"

using namespace Steinberg;

namespace pendrel {

IPtr<IPlugView> createEditorView(VST3Plugin& plugin) {
    if (!plugin.controller) {
        return nullptr;
    }
    return owned(plugin.controller->createView(Vst::ViewType::kEditor));
}

ViewRect attachView(VST3Plugin& plugin, IPtr<IPlugView> view, PluginFrameImpl& frame,
                    HWND container) {
    plugin.removeView();
    ViewRect rect{};
    if (!view) {
        return rect;
    }
    plugin.view = view;
    view->setFrame(&frame);
    plugin.viewAttached = view->attached(container, kPlatformTypeHWND) == kResultOk;
    view->getSize(&rect);
    SetWindowPos(container, nullptr, 0, 0, rect.getWidth(), rect.getHeight(),
                 kContainerResizeFlags);
    return rect;
}

ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container) {
    return attachView(plugin, createEditorView(plugin), frame, container);
}

} // namespace pendrel
