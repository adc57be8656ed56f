// The effect's plug frame: a view asks it, through the frame of its own it was
// handed (ViewFrame), for a new size, and it resizes the host's editor area
// and our container. A member of the effect; no count of its own.
#pragma once

#include "contract/host_services.h"
#include "contract/runknown.h"
#include "vst3/plugin_calls.h"
#include "vst3/plugin_thread.h"

#include <pluginterfaces/gui/iplugview.h>

#include <atomic>
#include <functional>

namespace pendrel {

class PluginFrameImpl : public Steinberg::IPlugFrame {
public:
    PluginFrameImpl() = default;
    PluginFrameImpl(const PluginFrameImpl&) = delete;
    PluginFrameImpl& operator=(const PluginFrameImpl&) = delete;
    virtual ~PluginFrameImpl() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    REditorHost* editorHost = nullptr; // the effect's service; not owned
    // How the host is asked for a new editor size; when empty, editorHost
    // directly. The effect defers it while it holds its lock.
    std::function<void(int width, int height)> resizeHost;
    HWND containerWindow = nullptr; // the panel's current container; not owned
    // The view embedded now (set and cleared by the embedding): only compared,
    // never called, so a request from any other view is refused.
    Steinberg::IPlugView* currentView = nullptr;
    PluginCalls* currentCalls = nullptr; // the current view's plug-in record's
    // The effect the frame belongs to (not owned): kept alive while a view's
    // request, or our parameter panel's window procedure, runs.
    CRUnknown* owner = nullptr;
    // The thread the views live on (the window thread, set by the effect).
    PluginThread thread;

private:
    void applySize(int width, int height);
    void resizeTo(Steinberg::IPlugView& view, const Steinberg::ViewRect& asked);

    // A view that resizes again from inside onSize is not followed around: the
    // request is applied, and told to the view once its onSize has returned.
    bool resizing = false;
    bool askedAgain = false;
    Steinberg::ViewRect lastAsked{};
    Steinberg::ViewRect applied{};
};

// The frame one embedded view is handed (setFrame). A view may keep it longer
// than we use it: the view of a plug-in that crashed is left behind with it,
// and its timers may still ask for sizes after the effect is gone. So it is an
// object of its own, with a count, held by the plug-in record beside the view
// (and left behind with it), that passes a request on to the effect's frame
// only while the embedding it was made for links it, and only on the thread
// that embedded the view; any other request is refused.
class ViewFrame final : public Steinberg::IPlugFrame {
public:
    // Linked to `effectFrame`, on the calling thread; one reference, the
    // caller's.
    explicit ViewFrame(PluginFrameImpl& effectFrame);
    ViewFrame(const ViewFrame&) = delete;
    ViewFrame& operator=(const ViewFrame&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    // No request reaches the effect's frame from now on (the embedding ends).
    // On the thread that made it.
    void unlink() { target = nullptr; }

private:
    ~ViewFrame() = default;

    std::atomic<Steinberg::uint32> count{1};
    PluginFrameImpl* target; // the effect's while linked; read and cleared on `home` alone
    const DWORD home;
};

} // namespace pendrel
