// The worker's side of one plug-in: the module it loaded, the objects it made
// for Pendrel (each under an id, one reference held for Pendrel's proxies of
// it), the host context the plug-in calls back into, and the thread that runs
// its blocks. Serves Pendrel's requests on the worker's main thread, the
// plug-in's window thread, and calls into the plug-in through PluginCalls.
//
// A call that crashes ends this process at once: Pendrel sees its worker gone
// and switches the plug-in off, and nothing of a damaged plug-in runs on. A
// call that throws fails, and the plug-in goes on, as in process.
#pragma once

#include "edit_forwarder.h"
#include "worker_audio.h"

#include "vst3/module/module_cache.h"
#include "vst3/pendrel_context.h"
#include "vst3/plugin_calls.h"
#include "vst3/remote/channel.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cstdint>
#include <map>
#include <memory>

namespace pendrel::worker {

// How this process ends when a plug-in call crashed in it.
constexpr unsigned kWorkerExitPluginCrashed = 4;

class WorkerFrame;

class PluginHost {
public:
    explicit PluginHost(remote::Channel& channel);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    remote::Reply serve(const remote::Request& request);
    // Signalled when the plug-in made edits on a thread of its own.
    HANDLE editsWaiting() const { return forwarder.waiting(); }
    // Sends Pendrel what the plug-in asked of its host since the last time.
    void forwardEdits();
    // Blocks stop, and every object is given back, the module last.
    void shutDown();

private:
    struct Entry {
        Steinberg::IPtr<Steinberg::FUnknown> object;
        std::uint32_t uses = 1; // proxies of Pendrel's
        std::uint32_t faces = 0;
        Steinberg::IPtr<Steinberg::Vst::IComponent> component;
        Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
        Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
        Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> connection;
        Steinberg::IPtr<Steinberg::Vst::IUnitInfo> units;
        Steinberg::IPtr<Steinberg::IPlugView> view;
        Steinberg::IPtr<Steinberg::IPlugViewContentScaleSupport> scale;
        Steinberg::IPtr<WorkerFrame> frame;
    };

    remote::Reply serveHost(const remote::Request& request);
    remote::Reply serveObject(Entry& entry, const remote::Request& request);
    remote::Reply serveView(std::uint32_t id, Entry& entry, const remote::Request& request);
    remote::Reply load(remote::WireReader& in);
    remote::Reply create(remote::WireReader& in);
    remote::Reply release(remote::WireReader& in);
    remote::Reply openAudio(remote::WireReader& in);
    std::uint32_t enter(Steinberg::FUnknown* made, bool view);
    void drop(std::uint32_t id);
    Entry* find(std::uint32_t id);
    // The component whose buses a block lays out, and the processor.
    Entry* componentEntry();
    // What blocks need of the plug-in, read again when it may have changed.
    void prepareBlocks(Entry& processor);
    // After each call into the plug-in: one that crashed ends the process.
    void afterCall();

    remote::Channel& channel;
    PluginCalls calls;
    EditForwarder forwarder;
    PendrelContext context{&forwarder};
    ModuleRef module;
    bool factoryAsked = false;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    std::map<std::uint32_t, Entry> objects;
    std::uint32_t nextId;
    WorkerAudio audio;
    Steinberg::Vst::ProcessSetup setup{};
};

} // namespace pendrel::worker
