#include "effect/embed_view.h"

#include "effect/generic_panel.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <commctrl.h>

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

// What stays around an embedded view: the frame knows it as the current view,
// and the top-level window is watched for a move to a display of another scale.
// Ended by the plug-in record before the view is removed.
class ViewEmbedding final : public IEmbedding {
public:
    ViewEmbedding(HWND container, PluginFrameImpl& frame, IPtr<IPlugView> view,
                  IPtr<IPlugViewContentScaleSupport> scaling)
        : frame(frame), view(std::move(view)), scaling(std::move(scaling)) {
        frame.currentView = this->view.get();
        if (this->scaling) {
            // Only top-level windows hear of a new display scale.
            root = GetAncestor(container, GA_ROOT);
            if (root != nullptr && !SetWindowSubclass(root, &ViewEmbedding::rootProc, subclassId(),
                                                      reinterpret_cast<DWORD_PTR>(this))) {
                root = nullptr;
            }
        }
    }
    ~ViewEmbedding() override {
        if (root != nullptr) {
            // Gone already if the window was destroyed first; that is fine.
            RemoveWindowSubclass(root, &ViewEmbedding::rootProc, subclassId());
        }
        if (frame.currentView == view.get()) {
            frame.currentView = nullptr;
        }
    }
    ViewEmbedding(const ViewEmbedding&) = delete;
    ViewEmbedding& operator=(const ViewEmbedding&) = delete;

private:
    UINT_PTR subclassId() const { return reinterpret_cast<UINT_PTR>(this); }

    static LRESULT CALLBACK rootProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR data) {
        if (message == WM_DPICHANGED) {
            auto* self = reinterpret_cast<ViewEmbedding*>(data);
            const UINT dpi = LOWORD(wParam);
            self->scaling->setContentScaleFactor(dpi > 0 ? static_cast<float>(dpi) / kDefaultDpi
                                                         : 1.0f);
        } else if (message == WM_NCDESTROY) {
            RemoveWindowSubclass(window, &ViewEmbedding::rootProc, id);
            reinterpret_cast<ViewEmbedding*>(data)->root = nullptr;
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }

    PluginFrameImpl& frame;
    IPtr<IPlugView> view;
    IPtr<IPlugViewContentScaleSupport> scaling;
    HWND root = nullptr;
};

ViewRect embedPanel(VST3Plugin& plugin, HWND container) {
    IPtr<Vst::IComponentHandler> handler(static_cast<Vst::IComponentHandler*>(&plugin.hostContext));
    std::unique_ptr<GenericPanel> panel =
        GenericPanel::create(container, plugin.controller, std::move(handler));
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
