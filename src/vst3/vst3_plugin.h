// One VST 3 plug-in loaded from one module file: the module, its factory, the
// component, controller and processor made from it, the host context they call
// back into, the editor view and the parameter-change lists.
//
// Built by the effect's load routine, owned by the effect through one pointer,
// let go through unloadPlugin: destroyed (the destructor is the teardown), or
// left behind for good when its plug-in crashed.
//
// The record is private and in parts, each named with what guards it: the
// plug-in's objects, its editor slot and its settings are the plug-in thread's
// (the window thread, PENDREL_GUARDED_BY(home), checked by the compiler); the
// process state is the audio thread's while it owns the effect's gate, and
// the plug-in thread's while that holds it or before the record is published;
// the pending edits own their guard. Tests reach inside through PluginProbe
// (tests/support/plugin_probe.h).
#pragma once

#include "base/critical_section.h"
#include "base/audio_gate.h"
#include "vst3/embedding.h"
#include "vst3/module/module_cache.h"
#include "vst3/process/bus_layout.h"
#include "vst3/process/denormals.h"
#include "vst3/process/event_list.h"
#include "vst3/process/output_values.h"
#include "vst3/parameter_change_notify.h"
#include "vst3/process/parameter_changes.h"
#include "vst3/pendrel_context.h"
#include "vst3/plugin_calls.h"
#include "vst3/plugin_place.h"
#include "vst3/plugin_thread.h"
#include "vst3/status_display.h"
#include "vst3/process/transport.h"

#include <base/source/fobject.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace pendrel {

namespace test {
class PluginProbe;
} // namespace test

class RemoteLink;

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
    // With `place` separateProcess the module is loaded by a worker process
    // of its own, and every object of it is reached through proxies.
    bool loadModule(const wchar_t* path, const char* className, IStatusDisplay& status,
                    PluginPlace place);
    bool loadModule(const wchar_t* path, const char* className, IStatusDisplay& status) {
        return loadModule(path, className, status, PluginPlace::inProcess);
    }
    // A plug-in in a worker process: what the worker asked meanwhile is
    // served (its editor's edits while no call of ours runs), and a worker
    // that ended switches the plug-in off. Window thread, periodic.
    void serviceWorker();
    // Where the loaded plug-in runs (set by loadModule).
    PluginPlace place() const { return where; }
    // The first effect class of the module.
    bool loadModule(const wchar_t* path, IStatusDisplay& status) {
        return loadModule(path, nullptr, status);
    }

    // Applies saved state of the old layout, component and controller state
    // back to back in one stream that stands at the start of the component
    // state; the border is found from how far the plug-in's readers went.
    // False when the component's setState reported a failure (or threw).
    bool loadState(Steinberg::IBStream* stream);
    // Applies saved state kept as two parts, each a stream of its own from
    // position 0: the component's setState, then the controller's
    // setComponentState with the component part again from position 0, then
    // the controller's setState when `controllerPart` is not null. A null
    // part is not applied: the plug-in keeps its own. False as loadState.
    bool applyStateParts(Steinberg::IBStream* componentPart, Steinberg::IBStream* controllerPart);

    // The length of the block of silence that carries edits to the processor
    // while no audio runs (or the set-up maximum, when that is less): a
    // buffer size hosts commonly run at, so plug-ins have met blocks of it;
    // under a millisecond of silence in their delay lines and reverbs, and
    // next to no work on the window thread.
    static constexpr Steinberg::int32 kFlushSamples = 32;

    // Delivers pending controller edits to the processor now, with a block
    // of kFlushSamples of silence through all its buses, on buffers of ours
    // (the input flagged silent, the output heard by no one), the transport
    // stopped at the next block's position and not moved on. An inactive
    // plug-in is switched on and processing around it (for a save: once, not
    // per edit). A plug-in whose last setup was refused gets the 0-sample
    // call VST 3 defines instead. Window thread; the caller makes sure that
    // no block runs meanwhile (the effect's audio gate). True when there were
    // edits to deliver.
    bool flushPendingEdits();
    // The same, but only for an active plug-in and only when no block has run
    // since the last call: for a timer on the window thread while the host is
    // stopped. An inactive one gets its edits when it is switched on
    // (activate). `blocksSeen` is the caller's memory of the block count
    // (start it at 0). True when edits were delivered.
    bool flushIfIdle(Steinberg::uint64& blocksSeen);
    // While the host plays, the next block carries pending edits: a save
    // waits for it (a few block lengths at most) rather than put a block of
    // silence into a running plug-in. True when no edits wait any more;
    // false at once when no block came within about two block lengths (the
    // host is stopped: then flushPendingEdits). Window thread, without the
    // audio gate.
    bool awaitBlockCarryingEdits();
    // Forgets pending edits: a restored state must not be overwritten by them.
    void dropPendingEdits();
    // Whether edits wait for the processor, and how many blocks ran so far:
    // a timer decides from these, without stopping blocks, whether to flush.
    bool hasPendingEdits() const { return pending.waiting.load(std::memory_order_acquire); }
    Steinberg::uint64 blocksProcessed() const {
        return process.blocksRun.load(std::memory_order_relaxed);
    }
    // Plug-in thread: whether a run of failed process calls began since the
    // last time this answered true.
    bool takeFailedRun() PENDREL_REQUIRES(home) {
        const Steinberg::uint32 runs = process.failedRuns.load(std::memory_order_relaxed);
        const bool fresh = runs != settings.failedRunsTold;
        settings.failedRunsTold = runs;
        return fresh;
    }

    // Controller edits (any thread but the audio thread's process call).
    void notifyParameterChange(Steinberg::Vst::ParamID id,
                               Steinberg::Vst::ParamValue value) override;

    // One block through the processor: the audio thread, while it owns the
    // effect's audio gate (`gate`; nothing happens without it). Split into
    // pieces of at most the set-up maximum; edits go with the first. A plug-in
    // that refused its setup or its activation, or whose process fails, passes
    // the input through. Null channel arrays touch nothing.
    void processBlock(const GateTry& gate, float** inputs, float** outputs,
                      Steinberg::int32 numSamples);
    // processBlock after its checks, for the effect's audio entry, which made
    // them itself (both channels of both arrays there, a count of at least 0)
    // and set flush-to-zero: inline where vst3/process/steady_block.h is
    // included.
    void runBlock(float* const* inputs, float* const* outputs, Steinberg::int32 numSamples);

    // Window thread, called by the effect's timer: the output-parameter values
    // the processor reported since the last call, to the controller
    // (setParamNormalized), only those that changed.
    void publishOutputValues();
    // Window thread: the restart flags the plug-in asked for since the last
    // call (kReloadComponent, kIoChanged, kLatencyChanged, kParamTitlesChanged,
    // kParamValuesChanged; a changed program list as kParamTitlesChanged).
    Steinberg::int32 takeRestartRequests() { return hostContext.takeRestartRequests(); }
    // Whether applyRestart has work for `flags` that no block may overlap:
    // kReloadComponent, kIoChanged or kLatencyChanged, for a plug-in with a
    // processor. Titles and values are shown with blocks running.
    bool restartStopsBlocks(Steinberg::int32 flags) const PENDREL_REQUIRES(home);
    // Window thread, no block running: for kReloadComponent, kIoChanged or
    // kLatencyChanged the processor is switched off; on a reload the
    // component's state is read and given back to it and to the controller
    // (setComponentState); after a reload or a bus change the buses are
    // negotiated again; then it is set up and switched on again (when it was
    // on), which reads the latency. Other flags are left to showParameters.
    void applyRestart(Steinberg::int32 flags);
    // Window thread, blocks may run: kParamTitlesChanged builds the rows of
    // our parameter panel again, kParamValuesChanged re-reads their values.
    // True when the panel's size changed (its container and the host's window
    // must follow: embeddedSize).
    bool showParameters(Steinberg::int32 flags);
    // The size of our parameter panel, when one is embedded.
    bool embeddedSize(Steinberg::ViewRect& size) const;

    // The plug-in's display name, UTF-8, always NUL-terminated: the class's
    // 8-bit name, or its Unicode name where that is missing (at most 259
    // bytes). The class info and these are written by loadModule before the
    // record is shared and never again.
    const char* name() const { return effectName.c_str(); }
    const Steinberg::PClassInfo& loadedClass() const { return classInfo; }
    // An instrument: its subcategories say so, or it takes events and no
    // audio. It loads all the same (a generator may need no notes), but this
    // host sends it none.
    bool isInstrument() const { return instrument; }
    // The factory's vendor, always NUL-terminated (empty when it gave none).
    const char* vendor() const PENDREL_REQUIRES(home) { return objects.factoryInfo.vendor; }

    // The thread every call into the plug-in is made on (the window thread;
    // the constructing thread until the owner says which). Not for blocks.
    PluginThread& pluginThread() { return home; }
    void checkThread(const char* call) const PENDREL_ASSERT_CAPABILITY(home) { home.check(call); }

    // Processing setup. The VST 3 contract allows it only while the processor
    // is inactive, and plug-ins size their buffers when activated, so an active
    // plug-in is switched off around it and on again. A size of 0 or below is
    // ignored (the last good one stays). A refusal is shown, and the plug-in is
    // then not activated until a setup succeeds.
    // Plug-in thread; the caller makes sure no block runs meanwhile (the
    // effect's gate, or a record not published yet). The rate and size become
    // the record's settings.
    void setupProcessing(Steinberg::int32 maxSamples, float rate);
    // setActive + setProcessing, only when that changes the state. A failed
    // setActive is shown and leaves the plug-in inactive. Edits made while it
    // was off reach the processor right after it is on (flushPendingEdits).
    // Nothing of these, nor of the setup, once the plug-in is switched off.
    void activate();
    void deactivate();
    bool isActive() const { return process.active; }
    bool setupRefused() const { return process.refusedSetup; }
    Steinberg::int32 preparedSamples() const { return process.preparedMax; } // 0: never set up
    Steinberg::uint32 latency() const PENDREL_REQUIRES(home) { return settings.latencySamples; }
    float sampleRate() const PENDREL_REQUIRES(home) { return settings.sampleRate; }
    Steinberg::int32 blockSize() const PENDREL_REQUIRES(home) { return settings.blockSize; }

    // ---- What the effect's panel and state code use (plug-in thread).

    // The controller (null before a load and after the teardown), and the
    // host context's face the controller's edits go through.
    Steinberg::Vst::IEditController* controller() const PENDREL_REQUIRES(home) {
        return objects.controller.get();
    }
    Steinberg::Vst::IComponent* component() const PENDREL_REQUIRES(home) {
        return objects.component.get();
    }
    Steinberg::Vst::IComponentHandler* componentHandler() { return &hostContext; }

    // The one way into the plug-in's code (vst3/plugin_calls.h), and whether
    // a call crashed: then nothing reaches the plug-in any more, and its owner
    // lets it go through unloadPlugin, which leaves it behind instead of
    // tearing it down.
    PluginCalls& calls() { return pluginCalls; }
    bool crashed() const { return pluginCalls.crashed(); }
    // Of those, one whose block never came back (PluginCalls::stopResponding).
    bool stoppedResponding() const { return pluginCalls.stoppedResponding(); }
    // What the status says of a plug-in switched off: crashed, or hung.
    const char* switchedOffText() const {
        return stoppedResponding() ? kPluginHungText : kPluginCrashedText;
    }

    // What is embedded for the plug-in: its editor view (owned by whoever
    // embedded it), the plug frame it was handed, and what we built around it
    // or in its place.
    struct EditorSlot {
        Ref<Steinberg::IPlugView> view;
        std::unique_ptr<IEmbedding> embedding;
        // An object of ours with a count of its own, not a part of the
        // effect: given back after the view (which may ask it for sizes until
        // it is released), and left behind with the record after a crash,
        // when the view may hold it for good.
        Ref<Steinberg::IPlugFrame> frame;
        bool viewAttached = false;
    };
    EditorSlot& editor() PENDREL_REQUIRES(home) { return editorSlot; }
    // A view or our parameter panel is embedded.
    bool showsEditor() const PENDREL_REQUIRES(home) {
        return editorSlot.view || editorSlot.embedding;
    }
    // Our parameter panel shows what the controller says now (periodic).
    void refreshEmbedding();
    // Ends the embedding, then detaches and releases the editor view: an
    // attached one gets setFrame(null) and removed(); one whose attached()
    // failed is only released.
    void removeView();

private:
    friend class test::PluginProbe;
    friend bool unloadPlugin(VST3Plugin*& plugin);

    bool fail(IStatusDisplay& status, const char* text); // shows the text, then teardown()
    // The factory of the module `file`: loaded here, or by a worker process.
    bool openHere(const std::wstring& file, IStatusDisplay& status) PENDREL_REQUIRES(home);
    bool openInWorker(const std::wstring& file, IStatusDisplay& status) PENDREL_REQUIRES(home);
    void teardown();
    // A call crashed, a teardown call or the module's own end included: the
    // plug-in may still use what it was given (this record, its host
    // context, its view's frame), so none of it may go.
    bool sawCrash() const PENDREL_REQUIRES(home) {
        return pluginCalls.crashed() || objects.endCrashed;
    }
    // Gives up the record after a crash: nothing of the plug-in is called or
    // released any more, its module stays mapped, its host context refuses
    // what it is asked from now on, and our own windows around it go. The
    // record itself is left behind (not deleted).
    void abandon();
    // The view's frame, after the view: given back, or after a crash kept.
    void dropFrame() PENDREL_REQUIRES(home);
    void reserveParameterQueues() PENDREL_REQUIRES(home);
    // Whether blocks hand the processor a list for its output changes: only
    // a plug-in with read-only (output) parameters gets one, since some scan
    // all their parameters whenever one is offered; such a plug-in gets it in
    // every block, flushes included (some assert on a null one). Before the
    // record is published.
    void offerOutputChanges(bool offer) {
        process.data.outputParameterChanges = offer ? &process.outputChanges : nullptr;
    }
    // After any change to what `process.runs` follows. No block running.
    void settleRuns() {
        process.runs = process.processor != nullptr && !process.refusedSetup &&
                       (!process.componentGates || process.active);
    }
    // A block off the steady path: not set up, inactive, larger than the
    // set-up maximum or a layout not bound yet.
    void runAnyBlock(float* const* inputs, float* const* outputs, Steinberg::int32 numSamples);
    // Every list is empty between blocks: the ones a block used are cleared
    // after it (the output changes taken first). Most blocks use none.
    bool listsUsed() const {
        return (process.inputChanges.used() | process.outputChanges.used()) != 0 ||
               !process.inputEvents.empty() || !process.outputEvents.empty();
    }
    void afterListsUsed();
    // A block whose process failed: passed through, counted once per run.
    void failedBlock(float* const* inputs, float* const* outputs, Steinberg::int32 numSamples);
    // Only the audio thread writes the count: no read-modify-write needed.
    void countBlock() {
        process.blocksRun.store(process.blocksRun.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
    }
    void drainPendingChanges();
    void movePendingChanges() PENDREL_REQUIRES(pending.pendingGuard);
    void processPiece(float* const* inputs, float* const* outputs, Steinberg::int32 numSamples);
    // flushPendingEdits' block, the edits in inputChanges. Window thread, no
    // block running, the plug-in switched on.
    void processSilence() PENDREL_REQUIRES(home);
    void showError(const char* text);
    void readLatency(); // getLatencySamples, kept in the settings
    void reloadState(); // the component's state back into it and its controller

    // ---- The plug-in's objects: made by loadModule, given back by the
    // teardown in its fixed order; plug-in thread.
    struct Objects {
        ModuleRef module;
        Ref<Steinberg::IPluginFactory> factory;
        Steinberg::PFactoryInfo factoryInfo{};
        Ref<Steinberg::Vst::IComponent> component;
        Ref<Steinberg::Vst::IEditController> controller; // may be the component itself
        Ref<Steinberg::Vst::IAudioProcessor> processor;  // from the component, else the controller
        Ref<Steinberg::Vst::IConnectionPoint> componentConnection;
        Ref<Steinberg::Vst::IConnectionPoint> controllerConnection;
        // The worker process the module runs in, when it runs separately;
        // its objects above are proxies that hold it too.
        std::shared_ptr<RemoteLink> remote;
        bool factoryAsked = false; // GetPluginFactory was called: ExitDll is due at the end
        bool endCrashed = false;   // the module's end (ExitDll, or DllMain when freed) crashed
    };

    // ---- The settings: plug-in thread.
    struct Settings {
        float sampleRate = 44100.0f;
        Steinberg::int32 blockSize = 1024;
        Steinberg::uint32 latencySamples = 0; // as last read
        IStatusDisplay* status = nullptr;     // the loader's, which outlives us
        Steinberg::uint32 failedRunsTold = 0; // takeFailedRun's
    };

    // ---- The process state: the audio thread while it owns the effect's
    // gate; the plug-in thread while it holds the gate, or before the record
    // is published. What a block needs of the objects is borrowed here, so a
    // block touches nothing of the plug-in thread's.
    struct ProcessState {
        Steinberg::Vst::IAudioProcessor* processor = nullptr; // borrowed from the objects
        bool componentGates = false; // a component's activation decides whether blocks run
        bool active = false;         // we activated the plug-in and have not deactivated it since
        bool refusedSetup = false;   // the last setupProcessing was refused
        // Blocks reach the processor: there is one, it was not refused its
        // setup, and it is active or has no component that gates it. Follows
        // the four above (settleRuns), so a block tests one flag.
        bool runs = false;
        Steinberg::int32 preparedMax = 0; // maxSamplesPerBlock of the last good setup
        FlushModeMemo flushMode;          // processBlock's
        ParameterChanges inputChanges;
        ParameterChanges outputChanges;
        BusLayout buses;
        EventList inputEvents{0};     // the host sends no events
        EventList outputEvents{1024}; // what the plug-in sends is dropped
        // What every process call is handed: the same objects each block,
        // pointing at the lists above; a block writes only what changes.
        Steinberg::Vst::ProcessData data{};
        Steinberg::Vst::ProcessContext context{};
        Transport transport{context, 44100.0}; // at the last setup's rate
        // The host's stereo pair for a flush's block of silence: the input
        // zeroed before each, the output read by no one.
        float flushInput[2][kFlushSamples] = {};
        float flushOutput[2][kFlushSamples] = {};
        OutputValues outputValues; // written by blocks, read by the plug-in thread's timer
        std::atomic<Steinberg::uint64> blocksRun{0}; // processBlock calls, for flushIfIdle
        // Runs of blocks whose process failed: counted by blocks, noticed by
        // the plug-in thread's timer (failedRunsTold).
        bool lastFailed = false;
        std::atomic<Steinberg::uint32> failedRuns{0};
    };

    // ---- The pending edits: their own short guard. The editor thread holds
    // it while it appends (which may allocate), the audio thread only tries
    // it. Never held across a call into the plug-in.
    struct PendingEdits {
        CriticalSection pendingGuard;
        ParameterChanges pendingChanges PENDREL_GUARDED_BY(pendingGuard);
        std::atomic<bool> waiting{false}; // pendingChanges holds edits
    };

    PluginThread home;
    PluginCalls pluginCalls; // every call into the plug-in, from any thread
    Objects objects PENDREL_GUARDED_BY(home);
    Steinberg::PClassInfo classInfo{};
    std::string effectName; // see name()
    bool instrument = false;
    PluginPlace where = PluginPlace::inProcess; // written by loadModule before the record is shared
    EditorSlot editorSlot PENDREL_GUARDED_BY(home);
    Settings settings PENDREL_GUARDED_BY(home);
    ProcessState process;
    PendingEdits pending;
    PendrelContext hostContext; // what the plug-in calls back into
};

// The processing setup every processor is given: real-time, 32-bit samples.
Steinberg::Vst::ProcessSetup realtimeSetup(Steinberg::int32 maxSamples, float rate);

// Unloads `plugin` (if any) and clears the pointer: removes an attached view,
// deactivates, tears down and deletes it. A record whose plug-in crashed, in
// any call before or on the way (removed, terminate, a release, ExitDll), is
// left behind instead: true then. Its plug-in may still hold pointers into it
// and into our module, so the module holding this code must stay loaded too.
bool unloadPlugin(VST3Plugin*& plugin);

} // namespace pendrel
