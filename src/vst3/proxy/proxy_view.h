// Our stand-in for a view of a plug-in that runs in a worker process. The
// worker's view is attached to our container window as a child window of the
// worker's own (windows of two processes may be parented to each other); its
// frame's resize requests come back to the frame our side set here. The
// count is ours; the last release tells the worker to let go. Window thread.
#pragma once

#include "vst3/proxy/remote_link.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace pendrel {

class ProxyView final : public Steinberg::IPlugView,
                        public Steinberg::IPlugViewContentScaleSupport {
public:
    ProxyView(std::shared_ptr<RemoteLink> link, std::uint32_t id, std::uint32_t faces);
    ~ProxyView();
    ProxyView(const ProxyView&) = delete;
    ProxyView& operator=(const ProxyView&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

private:
    Steinberg::tresult ask(std::uint32_t method, const remote::WireWriter& in,
                           std::vector<std::uint8_t>& out);
    Steinberg::tresult ask(std::uint32_t method, const remote::WireWriter& in);
    Steinberg::tresult key(std::uint32_t method, Steinberg::char16 key, Steinberg::int16 keyCode,
                           Steinberg::int16 modifiers);

    const std::shared_ptr<RemoteLink> link;
    const std::uint32_t id;
    const std::uint32_t faces;
    std::atomic<Steinberg::uint32> refs{1};
    Steinberg::IPtr<Steinberg::IPlugFrame> frame; // as set by our side
};

} // namespace pendrel
