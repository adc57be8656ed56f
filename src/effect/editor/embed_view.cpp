#include "effect/editor/embed_view.h"

#include "base/module_entry.h"
#include "effect/editor/generic_panel.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace Steinberg;

namespace pendrel {

namespace {

constexpr UINT kDefaultDpi = 96;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Older systems have no per-window DPI: looked up, not linked.
GetDpiForWindowFn dpiForWindow() {
    static const GetDpiForWindowFn found =
        moduleEntry<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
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
    PluginCalls* calls = nullptr; // the plug-in record's, valid while `target` is set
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
            const float factor = dpi > 0 ? static_cast<float>(dpi) / kDefaultDpi : 1.0f;
            watch->calls->run([&] { scaling->setContentScaleFactor(factor); });
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

// What stays around an embedded view: the effect's frame knows it as the
// current view, the view's own frame passes its requests on, and the top-level
// window is watched for a move to a display of another scale. Ended by the
// plug-in record before the view is removed. The record holds the view and its
// frame; this only borrows them.
class ViewEmbedding final : public IEmbedding {
public:
    ViewEmbedding(PluginCalls& pluginCalls, HWND container, PluginFrameImpl& owner,
                  IPlugView* embedded, ViewFrame& framing,
                  IPtr<IPlugViewContentScaleSupport> scaleFace)
        : calls(pluginCalls), frame(owner), view(embedded), viewFrame(framing),
          scaling(std::move(scaleFace)), containerWindow(container) {
        frame.currentView = view;
        frame.currentCalls = &calls;
        // Only top-level windows hear of a new display scale.
        const HWND root = GetAncestor(container, GA_ROOT);
        if (scaling && root != nullptr) {
            auto fresh = std::make_unique<DpiWatch>();
            fresh->target.store(scaling.get(), std::memory_order_release);
            fresh->calls = &calls;
            fresh->root = root;
            fresh->thread = GetCurrentThreadId();
            if (SetWindowSubclass(root, &DpiWatch::proc, reinterpret_cast<UINT_PTR>(fresh.get()),
                                  reinterpret_cast<DWORD_PTR>(fresh.get()))) {
                watch = fresh.release();
            }
        }
    }
    ~ViewEmbedding() override {
        endWatch();
        forgetView();
        calls.release(scaling);
    }
    ViewEmbedding(const ViewEmbedding&) = delete;
    ViewEmbedding& operator=(const ViewEmbedding&) = delete;

    // The plug-in crashed. Its windows leave our container, so that taking
    // the container down sends them nothing; they stay, hidden, as windows of
    // their own (the system's messages on the way still run the plug-in's
    // code, under the guard). The view keeps its frame, unlinked.
    void abandon() override {
        endWatch();
        forgetView();
        (void)scaling.take();
        if (IsWindow(containerWindow)) {
            std::vector<HWND> children;
            for (HWND child = GetWindow(containerWindow, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                children.push_back(child);
            }
            for (HWND child : children) {
                calls.afterCrash([child] {
                    ShowWindow(child, SW_HIDE);
                    SetParent(child, HWND_MESSAGE);
                });
            }
        }
    }

private:
    void endWatch() {
        if (watch == nullptr) {
            return;
        }
        if (watch->root == nullptr) {
            delete watch; // the window is gone, and the subclass with it
        } else if (GetCurrentThreadId() == watch->thread) {
            RemoveWindowSubclass(watch->root, &DpiWatch::proc, reinterpret_cast<UINT_PTR>(watch));
            delete watch;
        } else {
            watch->target.store(nullptr, std::memory_order_release);
            PostMessageW(watch->root, WM_NULL, 0, 0);
        }
        watch = nullptr;
    }
    void forgetView() {
        viewFrame.unlink();
        if (frame.currentView == view) {
            frame.currentView = nullptr;
            frame.currentCalls = nullptr;
        }
    }

    PluginCalls& calls;
    PluginFrameImpl& frame;
    IPlugView* view;      // the record's
    ViewFrame& viewFrame; // the record's, which gives it back after the view
    IPtr<IPlugViewContentScaleSupport> scaling;
    HWND containerWindow;
    DpiWatch* watch = nullptr; // owned while on our thread, see DpiWatch
};

ViewRect embedPanel(VST3Plugin& plugin, HWND container, CRUnknown* owner) {
    plugin.checkThread("the parameter panel");
    IPtr<Vst::IComponentHandler> handler(plugin.componentHandler());
    IPtr<Vst::IEditController> controller(plugin.controller());
    std::unique_ptr<GenericPanel> panel =
        GenericPanel::create(plugin.calls(), container, std::move(controller), std::move(handler),
                             windowScale(container), owner);
    // One that crashed while the panel read its parameters gets no panel:
    // it goes, with its windows and GDI objects, before anything sees it.
    if (!panel || plugin.crashed()) {
        return ViewRect{};
    }
    const ViewRect rect(0, 0, panel->size().cx, panel->size().cy);
    sizeContainer(container, rect);
    plugin.editor().embedding = std::move(panel);
    return rect;
}

} // namespace

float windowScale(HWND window) {
    const GetDpiForWindowFn query = dpiForWindow();
    const UINT dpi = query != nullptr ? query(window) : 0;
    return dpi > 0 ? static_cast<float>(dpi) / kDefaultDpi : 1.0f;
}

IPtr<IPlugView> createEditorView(VST3Plugin& plugin) {
    plugin.checkThread("createView");
    Vst::IEditController* controller = plugin.controller();
    if (controller == nullptr) {
        return nullptr;
    }
    return plugin.calls()([&] { return owned(controller->createView(Vst::ViewType::kEditor)); },
                          IPtr<IPlugView>());
}

ViewRect attachView(VST3Plugin& plugin, IPtr<IPlugView> view, PluginFrameImpl& frame,
                    HWND container) {
    plugin.checkThread("attached");
    PluginCalls& calls = plugin.calls();
    plugin.removeView();
    // Nothing is shown for a plug-in that crashed (in createView, say), not
    // even our panel in place of its view: it is switched off on the way out.
    if (calls.crashed()) {
        calls.release(view);
        return ViewRect{};
    }
    IPlugView* embedded = view.get();
    if (embedded != nullptr &&
        calls([&] { return embedded->isPlatformTypeSupported(kPlatformTypeHWND); }, kResultFalse) !=
            kResultTrue) {
        calls.release(view);
    }
    if (!view) {
        return embedPanel(plugin, container, frame.owner);
    }
    VST3Plugin::EditorSlot& slot = plugin.editor();
    slot.view = std::move(view);
    IPtr<IPlugViewContentScaleSupport> scaling = calls(
        [&] {
            return IPtr<IPlugViewContentScaleSupport>(
                FUnknownPtr<IPlugViewContentScaleSupport>(embedded));
        },
        IPtr<IPlugViewContentScaleSupport>());
    IPlugViewContentScaleSupport* scaleFace = scaling.get();
    // Known as the current view before it can ask for a size. Its frame is its
    // own: the view may outlive the effect (left behind after a crash).
    auto* framing = new ViewFrame(frame);
    slot.frame = owned(static_cast<IPlugFrame*>(framing));
    slot.embedding = std::make_unique<ViewEmbedding>(calls, container, frame, embedded, *framing,
                                                     std::move(scaling));
    calls.run([&] { embedded->setFrame(framing); });
    // A scalable view reports its size for the scale it is told, and many views
    // size themselves from their parent in attached: both come first.
    if (scaleFace != nullptr) {
        const float factor = windowScale(container);
        calls.run([&] { scaleFace->setContentScaleFactor(factor); });
    }
    ViewRect rect{};
    calls.run([&] { embedded->getSize(&rect); });
    sizeContainer(container, rect);
    slot.viewAttached = calls([&] { return embedded->attached(container, kPlatformTypeHWND); },
                              kResultFalse) == kResultOk;
    ViewRect settled{};
    if (calls([&] { return embedded->getSize(&settled); }, kResultFalse) == kResultOk &&
        !sameSize(settled, rect)) {
        sizeContainer(container, settled);
        rect = settled;
    }
    // A view that crashed is let go with its plug-in.
    return calls.crashed() ? ViewRect{} : rect;
}

ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container) {
    return attachView(plugin, createEditorView(plugin), frame, container);
}

} // namespace pendrel
