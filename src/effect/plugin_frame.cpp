#include "effect/plugin_frame.h"

#include "effect/embed_view.h"

#include <cstring>

using namespace Steinberg;

namespace pendrel {

tresult PLUGIN_API PluginFrameImpl::queryInterface(const TUID iid, void** obj) {
    if (std::memcmp(iid, IPlugFrame::iid, sizeof(TUID)) == 0 ||
        std::memcmp(iid, FUnknown::iid, sizeof(TUID)) == 0) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API PluginFrameImpl::resizeView(IPlugView* view, ViewRect* newSize) {
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    if (editorHost == nullptr) {
        return kResultOk;
    }
    const int width = newSize->getWidth();
    const int height = newSize->getHeight();
    if (resizeHost) {
        resizeHost(width, height + kTopBarHeight);
    } else {
        editorHost->resizeEditor(0, width, height + kTopBarHeight);
    }
    // After closeEditor the container is gone: only the host is asked then.
    if (containerWindow != nullptr) {
        SetWindowPos(containerWindow, nullptr, 0, 0, width, height, kContainerResizeFlags);
    }
    // Tell the view its new size; a view that asks again from inside onSize is
    // resized but not told again, so the two cannot chase each other.
    if (view != nullptr && !resizing) {
        resizing = true;
        ViewRect size = *newSize;
        view->onSize(&size);
        resizing = false;
    }
    return kResultOk;
}

} // namespace pendrel
