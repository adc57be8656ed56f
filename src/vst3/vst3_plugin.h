// One VST 3 plug-in loaded from one module file: the module, its factory, the
// component, controller and processor made from it, the host context they call
// back into, the editor view and the parameter-change lists.
//
// Built by the effect's load routine, owned by the effect through one pointer,
// destroyed through this type (the destructor is the teardown).
#pragma once

#include "vst3/embedding.h"
#include "vst3/bus_layout.h"
#include "vst3/event_list.h"
#include "vst3/output_values.h"
#include "vst3/parameter_change_notify.h"
#include "vst3/parameter_changes.h"
#include "vst3/pendrel_context.h"
#include "vst3/status_display.h"
#include "vst3/transport.h"

#include <base/source/fobject.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <windows.h>

#include <atomic>
#include <memory>

namespace pendrel {

template <class I>
using Ref = Steinberg::IPtr<I>; // one reference, given back when reset or destroyed

class VST3Plugin final : public IParameterChangeNotify {
public:
    VST3Plugin();
    ~VST3Plugin(); // the teardown, in its fixed order
    VST3Plugin(const VST3Plugin&) = delete;
    VST3Plugin& operator=(const VST3Plugin&) = delete;

    // Loads and wires the module at `path` (a file, or a bundle folder), making
    // the effect class named `className`, or the first effect class when it is
    // null or empty. Reports each failure through `status`, and later refusals
    // of setup or activation too, so `status` must outlive the record. On false
    // nothing of the module is held any more.
    bool loadModule(const wchar_t* path, const char* className, IStatusDisplay& status);
    // The first effect class of the module.
    bool loadModule(const wchar_t* path, IStatusDisplay& status) {
        return loadModule(path, nullptr, status);
    }

    // Applies saved state of the old layout, component and controller state
    // back to back in one stream that stands at the start of the component
    // state; the border is found from how far the plug-in's readers went.
    void loadState(Steinberg::IBStream* stream);
    // Applies saved state kept as two parts, each a stream of its own from
    // position 0: the component's setState, then the controller's
    // setComponentState with the component part again from position 0, then
    // the controller's setState when `controllerPart` is not null.
    void applyStateParts(Steinberg::IBStream* componentPart, Steinberg::IBStream* controllerPart);

    // Delivers pending controller edits to the processor now, with a process
    // call of 0 samples and no buses; an inactive plug-in is activated around
    // it. Window thread; the caller makes sure that no block runs meanwhile
    // (the effect's audio gate). True when there were edits to deliver.
    bool flushPendingEdits();
    // The same, but only when no block has run since the last call: for a
    // timer on the window thread. `blocksSeen` is the caller's memory of the
    // block count (start it at 0). True when edits were delivered.
    bool flushIfIdle(Steinberg::uint64& blocksSeen);
    // Forgets pending edits: a restored state must not be overwritten by them.
    void dropPendingEdits();
    // Whether edits wait for the processor, and how many blocks ran so far:
    // a timer decides from these, without stopping blocks, whether to flush.
    bool hasPendingEdits() const { return hasPending.load(std::memory_order_acquire); }
    Steinberg::uint64 blocksProcessed() const { return blocksRun.load(std::memory_order_relaxed); }

    // Controller edits (any thread but the audio thread's process call).
    void notifyParameterChange(Steinberg::Vst::ParamID id,
                               Steinberg::Vst::ParamValue value) override;

    // One block through the processor; audio thread, holding the effect's audio gate.
    // Split into pieces of at most the set-up maximum; edits go with the first.
    // A plug-in that refused its setup or its activation, or whose process
    // fails, passes the input through. Null channel arrays touch nothing.
    void processBlock(float** inputs, float** outputs, Steinberg::int32 numSamples);

    // Window thread, called by the effect's timer: the output-parameter values
    // the processor reported since the last call, to the controller
    // (setParamNormalized), only those that changed.
    void publishOutputValues();
    // Window thread: the restart flags the plug-in asked for since the last
    // call (kIoChanged, kLatencyChanged).
    Steinberg::int32 takeRestartRequests() { return hostContext.takeRestartRequests(); }
    // Window thread, no block running: for kLatencyChanged or kIoChanged the
    // processor is switched off, its buses negotiated again or its latency
    // read, set up and switched on again (when it was on).
    void applyRestart(Steinberg::int32 flags);

    // The plug-in's display name, always NUL-terminated.
    const char* name() const { return classInfo.name; }

    // Processing setup. The VST 3 contract allows it only while the processor
    // is inactive, and plug-ins size their buffers when activated, so an active
    // plug-in is switched off around it and on again. A size of 0 or below is
    // ignored (the last good one stays). A refusal is shown, and the plug-in is
    // then not activated until a setup succeeds.
    void setupProcessing(Steinberg::int32 maxSamples, float rate);
    // setActive + setProcessing, only when that changes the state. A failed
    // setActive is shown and leaves the plug-in inactive.
    void activate();
    void deactivate();
    bool isActive() const { return active; }
    bool setupRefused() const { return refusedSetup; }
    Steinberg::int32 preparedSamples() const { return preparedMax; } // 0: never set up
    Steinberg::uint32 latency() const { return latencySamples; }

    // Ends the embedding, then detaches and releases the editor view: an
    // attached one gets setFrame(null) and removed(); one whose attached()
    // failed is only released.
    void removeView();

    HMODULE module = nullptr;
    Ref<Steinberg::IPluginFactory> factory;
    Steinberg::PFactoryInfo factoryInfo{};
    Steinberg::PClassInfo classInfo{};
    Ref<Steinberg::Vst::IComponent> component;
    Ref<Steinberg::Vst::IEditController> controller; // may be the component itself
    Ref<Steinberg::Vst::IAudioProcessor> processor;  // from the component, else the controller
    Ref<Steinberg::IPlugView> view;                  // owned by whoever embedded it
    std::unique_ptr<IEmbedding> embedding;           // ours around the view, or in its place
    PendrelContext hostContext;
    bool viewAttached = false;
    float sampleRate = 44100.0f;
    Steinberg::int32 blockSize = 1024;
    ParameterChanges inputChanges;
    ParameterChanges outputChanges;
    ParameterChanges pendingChanges; // guarded by pendingGuard
    Ref<Steinberg::Vst::IConnectionPoint> componentConnection;
    Ref<Steinberg::Vst::IConnectionPoint> controllerConnection;
    BusLayout buses;
    EventList inputEvents{0};     // the host sends no events
    EventList outputEvents{1024}; // what the plug-in sends is dropped
    Transport transport;
    OutputValues outputValues;

private:
    bool fail(IStatusDisplay& status, const char* text);
    void failureTail();
    void undoControllerSide();
    void releaseComponent();
    void freeModule(bool callExitDll);
    void reserveParameterQueues();
    void drainPendingChanges();
    void movePendingChanges(); // under pendingGuard
    void processPiece(float** inputs, float** outputs, Steinberg::int32 numSamples);
    void showError(const char* text);

    bool active = false;              // we activated the plug-in and have not deactivated it since
    bool refusedSetup = false;        // the last setupProcessing was refused
    Steinberg::int32 preparedMax = 0; // maxSamplesPerBlock of the last good setup
    Steinberg::uint32 latencySamples = 0; // as last read
    IStatusDisplay* status = nullptr;     // the loader's, which outlives us

    // Short guard over pendingChanges only: the editor thread holds it while it
    // appends (which may allocate), the audio thread only tries it. Never held
    // across a call into the plug-in.
    CRITICAL_SECTION pendingGuard;
    std::atomic<bool> hasPending{false};         // pendingChanges holds edits
    std::atomic<Steinberg::uint64> blocksRun{0}; // processBlock calls, for flushIfIdle
};

// The processing setup every processor is given: real-time, 32-bit samples.
Steinberg::Vst::ProcessSetup realtimeSetup(Steinberg::int32 maxSamples, float rate);

// Where the controller state begins in a restored stream, given where the
// component's setState and the controller's setComponentState stopped reading.
Steinberg::int64 controllerStateStart(Steinberg::int64 afterComponent,
                                      Steinberg::int64 afterController, Steinberg::int64 end);

// Unloads `plugin` (if any): removes an attached view, deactivates, tears down,
// deletes and clears the pointer.
void unloadPlugin(VST3Plugin*& plugin);

} // namespace pendrel
