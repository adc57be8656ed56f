// The worker's block thread: waits for Pendrel's blocks in the block area,
// lays each out on the plug-in's buses as Pendrel laid them flat (every bus,
// in order, its arrangement's channels), calls the plug-in's process, and
// answers with its output and its output parameter points.
//
// What a block uses of the plug-in is set by the main thread (prepare, clear)
// under the block guard, which the block thread holds for each block: a
// block that Pendrel stopped waiting for may still be running here while
// Pendrel's next call (a setActive, a release) comes in.
#pragma once

#include "base/critical_section.h"
#include "vst3/plugin_calls.h"
#include "vst3/process/event_list.h"
#include "vst3/process/parameter_changes.h"
#include "vst3/remote/audio_block.h"
#include "vst3/remote/scoped_handle.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <windows.h>

#include <memory>
#include <vector>

namespace pendrel::worker {

class WorkerAudio {
public:
    // Blocks call the plug-in through `calls` (shared with the main thread:
    // its state is atomic).
    explicit WorkerAudio(PluginCalls& calls) : pluginCalls(calls) {}
    ~WorkerAudio(); // stop()
    WorkerAudio(const WorkerAudio&) = delete;
    WorkerAudio& operator=(const WorkerAudio&) = delete;

    // Opens the area and starts the block thread; false when either fails.
    bool open(const AreaNames& names);
    void stop();

    // Main thread: what blocks use, read from the plug-in now (its buses'
    // arrangements, its parameters). `processor` stays the caller's; it is
    // used until clear() or the next prepare().
    void prepare(Steinberg::Vst::IAudioProcessor* processor, Steinberg::Vst::IComponent* component,
                 Steinberg::Vst::IEditController* controller,
                 const Steinberg::Vst::ProcessSetup& setup);
    void clear();

private:
    static DWORD WINAPI run(void* self);
    Steinberg::tresult block(const PeerBlock& given, Steinberg::int32& outputPoints);

    PluginCalls& pluginCalls;
    std::unique_ptr<AudioBlockPeer> peer;
    remote::ScopedHandle thread;
    remote::ScopedHandle stopSignal;

    // ---- What blocks use: the block thread's while it holds the guard, the
    // main thread's while it does.
    struct Layout {
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        std::vector<Steinberg::int32> inputChannels;  // per bus
        std::vector<Steinberg::int32> outputChannels; // per bus
        std::vector<Steinberg::Vst::AudioBusBuffers> inputs;
        std::vector<Steinberg::Vst::AudioBusBuffers> outputs;
        std::vector<float*> inputSlots;
        std::vector<float*> outputSlots;
        std::vector<float> scratch; // a channel each of maxSamples, for every slot
        Steinberg::int32 maxSamples = 0;
        bool offerOutputChanges = false;
        ParameterChanges inputChanges;
        ParameterChanges outputChanges;
        EventList inputEvents{0};
        EventList outputEvents{1024};
        Steinberg::Vst::ProcessContext context{};
        Steinberg::Vst::ProcessData data{};
    };
    CriticalSection guard;
    Layout layout PENDREL_GUARDED_BY(guard);
};

} // namespace pendrel::worker
