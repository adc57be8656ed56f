// The plug frame handed to every embedded view: a view asks it for a new size,
// and it resizes the host's editor area and our container. A member of the
// effect; no count of its own.
#pragma once

#include "contract/host_services.h"
#include "contract/runknown.h"
#include "vst3/plugin_calls.h"
#include "vst3/plugin_thread.h"

#include <pluginterfaces/gui/iplugview.h>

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

    // A view that resizes again from inside onSize is not followed around: the
    // request is applied, and told to the view once its onSize has returned.
    bool resizing = false;
    bool askedAgain = false;
    Steinberg::ViewRect lastAsked{};
    Steinberg::ViewRect applied{};
};

} // namespace pendrel
