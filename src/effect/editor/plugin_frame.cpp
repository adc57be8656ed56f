#include "effect/editor/plugin_frame.h"

#include "effect/editor/embed_view.h"
#include "base/foreign_unwind.h"
#include "effect/threads/keep_alive.h"

#include <cstring>
#include <optional>

using namespace Steinberg;

namespace pendrel {

namespace {
bool sameSize(const ViewRect& a, const ViewRect& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}
} // namespace

tresult PLUGIN_API PluginFrameImpl::queryInterface(const TUID requested, void** obj) {
    if (std::memcmp(requested, IPlugFrame::iid, sizeof(TUID)) == 0 ||
        std::memcmp(requested, FUnknown::iid, sizeof(TUID)) == 0) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

void PluginFrameImpl::applySize(int width, int height) {
    if (resizeHost) {
        resizeHost(width, height + kTopBarHeight);
    } else {
        editorHost->resizeEditor(0, width, height + kTopBarHeight);
    }
    // After closeEditor the container is gone: only the host is asked then.
    if (containerWindow != nullptr) {
        SetWindowPos(containerWindow, nullptr, 0, 0, width, height, kContainerResizeFlags);
    }
    applied = ViewRect(0, 0, width, height);
}

tresult PLUGIN_API PluginFrameImpl::resizeView(IPlugView* view, ViewRect* newSize) {
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    if (editorHost == nullptr) {
        return kResultOk;
    }
    // A view we took down, or one of another plug-in, has no say over our window.
    if (view == nullptr || view != currentView) {
        return kResultFalse;
    }
    thread.check("onSize");
    // The plug-in's memory is read once, before anything of ours is held.
    const ViewRect asked = *newSize;
    // The host may release the effect from inside its resize handler.
    std::optional<KeepAlive> alive;
    if (owner != nullptr) {
        alive.emplace(*owner);
    }
    // The host's resize handler runs in here: a handler of the host's that
    // unwinds it (a fault in the host's own code) passes our destructors.
    const bool wasResizing = resizing;
    undoOnForeignUnwind([&] { resizeTo(*view, asked); },
                        [&]() noexcept {
                            resizing = wasResizing;
                            if (alive) {
                                alive->letGoUnwound();
                            }
                        });
    return kResultOk;
}

void PluginFrameImpl::resizeTo(IPlugView& view, const ViewRect& asked) {
    if (resizing) {
        // Asked from inside onSize: applied now, told once onSize has returned.
        if (!sameSize(asked, applied)) {
            applySize(asked.getWidth(), asked.getHeight());
        }
        lastAsked = asked;
        askedAgain = true;
        return;
    }
    applySize(asked.getWidth(), asked.getHeight());
    resizing = true;
    askedAgain = false;
    ViewRect told = asked;
    PluginCalls& calls = *currentCalls;
    calls.run([&] { view.onSize(&told); });
    // The view ends at the size it asked for last; it hears of that size once,
    // and what it asks from inside that onSize is applied but not told again.
    if (askedAgain && !sameSize(lastAsked, asked)) {
        ViewRect final = lastAsked;
        calls.run([&] { view.onSize(&final); });
    }
    askedAgain = false;
    resizing = false;
}

ViewFrame::ViewFrame(PluginFrameImpl& effectFrame)
    : target(&effectFrame), home(GetCurrentThreadId()) {}

tresult PLUGIN_API ViewFrame::queryInterface(const TUID requested, void** obj) {
    if (std::memcmp(requested, IPlugFrame::iid, sizeof(TUID)) == 0 ||
        std::memcmp(requested, FUnknown::iid, sizeof(TUID)) == 0) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

uint32 PLUGIN_API ViewFrame::addRef() {
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API ViewFrame::release() {
    const uint32 left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult PLUGIN_API ViewFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    // Another thread could meet the link as it is cut; the effect's frame
    // belongs to the view's thread anyway.
    if (GetCurrentThreadId() != home || target == nullptr) {
        return kResultFalse;
    }
    // The request may end the embedding, and our last reference with it.
    addRef();
    const tresult result = target->resizeView(view, newSize);
    release();
    return result;
}

} // namespace pendrel
