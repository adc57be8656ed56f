#include "effect/embed_view.h"

#include "effect/generic_panel.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <commctrl.h>

#include <atomic>
#include <memory>

using namespace Steinberg;

namespace pendrel {

namespace {

constexpr UINT kDefaultDpi = 96;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Older systems have no per-window DPI: looked up, not linked.
GetDpiForWindowFn dpiForWindow() {
    static const GetDpiForWindowFn found =
        reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return found;
}

void sizeContainer(HWND container, const ViewRect& rect) {
    SetWindowPos(container, nullptr, 0, 0, rect.getWidth(), rect.getHeight(),
                 kContainerResizeFlags);
}

bool sameSize(const ViewRect& a, const ViewRect& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}

// The subclass on the top-level window that passes a new display scale on.
// It borrows the view's scale face from the embedding, which holds the
// reference and clears `target` before giving it back. Removed by the
// embedding on the window's thread; ended from any other thread, it only
// clears `target`, and the window's thread removes it at its next message.
struct DpiWatch {
    std::atomic<IPlugViewContentScaleSupport*> target{nullptr};
    HWND root = nullptr;
    DWORD thread = 0;

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR id, DWORD_PTR data) {
        auto* watch = reinterpret_cast<DpiWatch*>(data);
        IPlugViewContentScaleSupport* scaling = watch->target.load(std::memory_order_acquire);
        if (scaling == nullptr || message == WM_NCDESTROY) {
            RemoveWindowSubclass(window, &DpiWatch::proc, id);
            if (scaling == nullptr) {
                delete watch;
            } else {
                // The window goes first: the embedding finds it gone.
                watch->root = nullptr;
            }
        } else if (message == WM_DPICHANGED) {
            const UINT dpi = LOWORD(wParam);
            scaling->setContentScaleFactor(dpi > 0 ? static_cast<float>(dpi) / kDefaultDpi : 1.0f);
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

// What stays around an embedded view: the frame knows it as the current view,
// and the top-level window is watched for a move to a display of another scale.
// Ended by the plug-in record before the view is removed.
class ViewEmbedding final : public IEmbedding {
public:
    ViewEmbedding(HWND container, PluginFrameImpl& owner, IPtr<IPlugView> embedded,
                  IPtr<IPlugViewContentScaleSupport> scaleFace)
        : frame(owner), view(std::move(embedded)), scaling(std::move(scaleFace)) {
        frame.currentView = view.get();
        // Only top-level windows hear of a new display scale.
        const HWND root = GetAncestor(container, GA_ROOT);
        if (scaling && root != nullptr) {
            auto fresh = std::make_unique<DpiWatch>();
            fresh->target.store(scaling.get(), std::memory_order_release);
            fresh->root = root;
            fresh->thread = GetCurrentThreadId();
            if (SetWindowSubclass(root, &DpiWatch::proc, reinterpret_cast<UINT_PTR>(fresh.get()),
                                  reinterpret_cast<DWORD_PTR>(fresh.get()))) {
                watch = fresh.release();
            }
        }
    }
    ~ViewEmbedding() override {
        if (watch != nullptr) {
            if (watch->root == nullptr) {
                delete watch; // the window is gone, and the subclass with it
            } else if (GetCurrentThreadId() == watch->thread) {
                RemoveWindowSubclass(watch->root, &DpiWatch::proc,
                                     reinterpret_cast<UINT_PTR>(watch));
                delete watch;
            } else {
                watch->target.store(nullptr, std::memory_order_release);
                PostMessageW(watch->root, WM_NULL, 0, 0);
            }
        }
        if (frame.currentView == view.get()) {
            frame.currentView = nullptr;
        }
    }
    ViewEmbedding(const ViewEmbedding&) = delete;
    ViewEmbedding& operator=(const ViewEmbedding&) = delete;

private:
    PluginFrameImpl& frame;
    IPtr<IPlugView> view;
    IPtr<IPlugViewContentScaleSupport> scaling;
    DpiWatch* watch = nullptr; // owned while on our thread, see DpiWatch
};

ViewRect embedPanel(VST3Plugin& plugin, HWND container) {
    IPtr<Vst::IComponentHandler> handler(static_cast<Vst::IComponentHandler*>(&plugin.hostContext));
    std::unique_ptr<GenericPanel> panel = GenericPanel::create(
        container, plugin.controller, std::move(handler), windowScale(container));
    if (!panel) {
        return ViewRect{};
    }
    const ViewRect rect(0, 0, panel->size().cx, panel->size().cy);
    sizeContainer(container, rect);
    plugin.embedding = std::move(panel);
    return rect;
}

} // namespace

float windowScale(HWND window) {
    const GetDpiForWindowFn query = dpiForWindow();
    const UINT dpi = query != nullptr ? query(window) : 0;
    return dpi > 0 ? static_cast<float>(dpi) / kDefaultDpi : 1.0f;
}

IPtr<IPlugView> createEditorView(VST3Plugin& plugin) {
    if (!plugin.controller) {
        return nullptr;
    }
    return owned(plugin.controller->createView(Vst::ViewType::kEditor));
}

ViewRect attachView(VST3Plugin& plugin, IPtr<IPlugView> view, PluginFrameImpl& frame,
                    HWND container) {
    plugin.removeView();
    if (view && view->isPlatformTypeSupported(kPlatformTypeHWND) != kResultTrue) {
        view = nullptr;
    }
    if (!view) {
        return embedPanel(plugin, container);
    }
    plugin.view = view;
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
    // Known as the current view before it can ask for a size.
    plugin.embedding = std::make_unique<ViewEmbedding>(container, frame, view, scaling);
    view->setFrame(&frame);
    // A scalable view reports its size for the scale it is told, and many views
    // size themselves from their parent in attached: both come first.
    if (scaling) {
        scaling->setContentScaleFactor(windowScale(container));
    }
    ViewRect rect{};
    view->getSize(&rect);
    sizeContainer(container, rect);
    plugin.viewAttached = view->attached(container, kPlatformTypeHWND) == kResultOk;
    ViewRect settled{};
    if (view->getSize(&settled) == kResultOk && !sameSize(settled, rect)) {
        sizeContainer(container, settled);
        rect = settled;
    }
    return rect;
}

ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container) {
    return attachView(plugin, createEditorView(plugin), frame, container);
}

} // namespace pendrel
