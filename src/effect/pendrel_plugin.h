// The effect the host drives. It owns at most one loaded VST 3 plug-in and makes
// it behave as a native effect: rate, block size, activation and audio go to
// it, its editor lives in the panel, its state is the effect's state chunk.
//
// Threads (docs/architecture.md has the tables): the audio thread enters
// processAudio only and shares nothing with the others but the published
// plug-in behind `audioGate`. Every other entry may come from any thread, but
// its work on the plug-in record runs on the window thread (the one that called
// init): there at once, from elsewhere handed over through `windowThread` (the
// caller waits while the window thread takes it, and leaves it queued when it
// does not). A host whose window thread never runs a message loop has its
// calls run where they are made. Each entry keeps the effect alive for its
// duration and serialises its use of the record on `stateLock`.
//
// The record is private and in parts, each named with what guards it; the
// compiler checks the guards (tools/check-threads.sh). Tests reach inside
// through EffectProbe (tests/support/effect_probe.h).
#pragma once

#include "base/audio_gate.h"
#include "base/critical_section.h"
#include "base/thread_annotations.h"
#include "contract/arpluginhelper.h"
#include "contract/scoped_ref.h"
#include "effect/editor/plugin_frame.h"
#include "effect/settings/run_place.h"
#include "effect/state/chunk_trailer.h"
#include "effect/status_line.h"
#include "effect/threads/state_lock.h"
#include "effect/threads/window_thread.h"
#include "vst3/catalogue/catalogue_service.h"
#include "vst3/plugin_thread.h"
#include "vst3/status_display.h"
#include "vst3/vst3_plugin.h"

#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pendrel {

namespace test {
class EffectProbe;
} // namespace test

constexpr int kModulePathUnits = static_cast<int>(kChunkPathUnits);
constexpr int kPluginNameBytes = static_cast<int>(kChunkNameBytes);
constexpr int kEffectCode = 8279;
constexpr COLORREF kErrorColour = 0x6464FF;
constexpr COLORREF kInfoColour = 0x32FF00;

class PendrelPlugin final : public ARPluginHelper, public ARButtonListener, public IStatusDisplay {
public:
    // A new effect holding one reference, as its RAudioEffect face; null when
    // memory ran out.
    static RAudioEffect* create();

    // RUnknown, for every face: one count.
    int32_t queryInterface(const void* iid, void** object) override;
    int32_t addRef() override;
    int32_t release() override;

    // RAudioEffect
    int init(HINSTANCE moduleInstance, int version, RHost* host) override;
    void getEffectName(RString** name) override;
    int getEffectCode() override { return kEffectCode; }
    void setSampleRate(float rate) override;
    void setBlockSize(int size) override;
    void openEditor(HWND parent) override;
    void getEditorSize(int* width, int* height) override;
    void closeEditor() override;
    void setStateChunk(const void* data, int size) override;
    void resume() override;
    void processAudio(float** inputs, float** outputs, int sampleCount) override;
    void suspend() override;
    int getStateChunk(void** data) override;
    void shutdown() override;

    // ARButtonListener (window thread)
    void onClick(int buttonId) override;

    // IStatusDisplay (any thread but the audio thread)
    void showError(const char* text) override;
    void showInfo(const char* text) override;

    // Replaces the loaded plug-in with the module named by modulePath (any
    // thread but the audio thread; the work runs on the window thread, and
    // reads modulePath when it runs): its effect class named `className` (the
    // first effect class when null or empty). A load asked for while one runs
    // on this thread (from inside a plug-in call) runs when that one ends.
    void loadPlugin(bool attachEditor, const char* className = nullptr);

    ~PendrelPlugin() override;

protected:
    // The host's last reference: the effect ends on the window thread.
    void lastReferenceGone() override;

private:
    friend class test::EffectProbe;
    using RecordWork = std::function<void()>;

    // Work that touches the plug-in record and was asked for while other such
    // work ran on the same thread: it runs when that ends. The last one wins.
    struct Work {
        enum class Kind { None, Load, Restore, Unload } kind = Kind::None;
        std::wstring path;     // Load: the module
        std::string className; // Load: its effect class; empty: the first
        bool attachEditor = false;
        std::vector<char> chunk; // Restore: the chunk, copied
    };
    class EntryScope;
    class Serial;
    class BlockHold;
    enum class PanelOp { open, close };
    struct ChunkOut {
        void* data = nullptr;
        int size = 0;
    };
    // Bytes of a chunk and what keeps them: the stream handed out, or a copy.
    struct HeldChunk {
        std::shared_ptr<const void> owner;
        const unsigned char* data = nullptr;
        size_t size = 0;
    };

    // ---- The panel and the timer: the window thread's (windowRole). The
    // host's controls are held one reference each while the panel is open.
    struct Panel {
        ScopedRef<RButton> browseButton;
        ScopedRef<RButton> presetsButton;
        ScopedRef<RLabel> statusCaption;
        ScopedRef<RLabel> statusLabel;
        POINT statusAt{0, 0}; // where the status label starts in the bar
        HWND containerWindow = nullptr;
        HWND ownerWindow = nullptr;
        HWND parent = nullptr; // the window openEditor was given
        bool editorOpen = false;
        Steinberg::ViewRect lastViewSize{}; // the loaded plug-in's view, as last seen
        bool hasViewSize = false;
        // An open or close asked for while another is under way on this
        // thread (a host handler run while it waits for stateLock) comes after.
        bool busy = false;
        std::deque<std::pair<PanelOp, HWND>> requests;
        int entryDepth = 0;               // entries of ours under way on the window thread
        std::uint64_t idleBlocksSeen = 0; // the timer's: the block count at its last tick
    };

    // ---- The plug-in record's surroundings: under stateLock. Arrays are
    // value-initialised: zero in all their bytes.
    struct Record {
        // The host's last word on each; what the loaded plug-in is given.
        float sampleRate = 44100.0f;
        int32_t blockSize = 1024;
        bool hostSuspended = false; // the host's last word was suspend, not resume
        // A word of the host's that has not reached the plug-in yet: one
        // given from inside a call of ours into the plug-in waits for the
        // outer operation to end (applyHostSettings).
        struct Due {
            bool setup = false;      // the rate or the block size
            bool activation = false; // suspend or resume
            bool any() const { return setup || activation; }
        } due;
        std::vector<unsigned char> keptChunk; // a restored chunk whose plug-in did not load
        // The last chunk the loaded plug-in saved or was restored from, whole:
        // what the project keeps when the plug-in crashes. Its bytes are the
        // stream handed out, a restore's own copy, or `restoredCopy` (which
        // keeps its memory for the next restore until a save replaces it).
        HeldChunk lastGood;
        std::vector<unsigned char> restoredCopy;
        wchar_t modulePath[kModulePathUnits]{};
        char pluginName[kPluginNameBytes]{}; // with modulePath: the chunk header
        // The loaded plug-in's class as its load named it (its key in the
        // settings), and where that load chose to run it and why.
        ClassKey loadedKey;
        PlaceChoice loadedPlace;
        Work pending;
        bool loading = false;         // a load or restore runs
        std::uint64_t generation = 0; // bumped at every swap of the plug-in
    };

    // ---- What other threads read without waiting for the window thread:
    // under its own guard, held only to copy. The loaded plug-in's name and
    // module path as of its swap; the view's size as the panel last saw it;
    // the chunk of a restore handed over and not finished yet; the chunk
    // handed to the host last, whose memory stays until the next one is
    // handed out.
    struct HandOff {
        mutable CriticalSection guard;
        std::string shownName PENDREL_GUARDED_BY(guard);
        std::wstring shownPath PENDREL_GUARDED_BY(guard);
        Steinberg::ViewRect viewSize PENDREL_GUARDED_BY(guard){};
        bool hasViewSize PENDREL_GUARDED_BY(guard) = false;
        std::shared_ptr<const std::vector<unsigned char>> restoreUnderWay PENDREL_GUARDED_BY(guard);
        Steinberg::IPtr<Steinberg::MemoryStream> stateStream PENDREL_GUARDED_BY(guard);
    };

    PendrelPlugin();

    // The published plug-in. The audio thread sees it only while it owns the
    // gate; everyone else under stateLock; it changes under both.
    VST3Plugin* forBlock(const GateTry& gate) const {
        return gate ? plugin.load(std::memory_order_acquire) : nullptr;
    }
    VST3Plugin* loaded() const PENDREL_REQUIRES(stateLock) {
        return plugin.load(std::memory_order_acquire);
    }
    VST3Plugin* exchange(VST3Plugin* next, const BlockHold&) PENDREL_REQUIRES(stateLock) {
        return plugin.exchange(next, std::memory_order_acq_rel);
    }

    // The window thread's service, started by init on the thread that calls it.
    void startWindowThread();
    // Where an entry's work runs: the window thread's own calls, and every
    // call of a host whose window thread showed it runs no loop, run where
    // they are made; others are handed over.
    bool runsHere() const;
    // Runs `work` on this thread under stateLock, after what other threads
    // handed to the window thread before it (on the window thread, in the
    // outermost entry; elsewhere as its stand-in, lent its role).
    void runHere(const RecordWork& work) PENDREL_EXCLUDES(stateLock);
    // The same, for work that takes stateLock itself where it needs it.
    void runOnThisThread(const RecordWork& work);
    // Hands `task` to the window thread. Queued for one that has dispatched
    // (and so will come for it), it keeps the effect alive until it has run.
    WindowThread::Handed handToWindowThread(WindowThread::Task task, WindowThread::Untaken untaken);
    // The one prelude of every entry point but processAudio and init: no
    // exception crosses into the host, and the effect stays alive for the
    // call. (Defined in threads/effect_scopes.h.)
    template <class Body> void entry(Body&& body);
    struct EntryMarks;
    // Inside a foreign unwind of an entry: its scopes' work put back.
    void undoEntry(const EntryMarks& marks) noexcept;
    // Entries whose work belongs on the window thread: `work` runs where the
    // thread rule puts it. Handed over, it runs as `handed()` makes it (a copy
    // of what the caller only lends; by default `work` itself) and stays
    // queued when the window thread does not take it, unless `declined` is
    // given: then it is taken back and `declined` runs on the calling thread.
    void placeEntry(const RecordWork& work, const std::function<RecordWork()>& handed = {},
                    const RecordWork& declined = {});
    // placeEntry for work on the plug-in record: it runs under stateLock.
    void recordEntry(const RecordWork& work, const std::function<RecordWork()>& handed = {},
                     const RecordWork& declined = {});

    void showStatus(const char* text, bool isError);
    void applyStatus(const std::string& text, bool isError) PENDREL_REQUIRES(windowRole);
    // The label's text: as much of `text` as the bar has room for.
    RString* statusString(const std::string& text) PENDREL_REQUIRES(windowRole);
    void rememberViewSize(const Steinberg::ViewRect& rect) PENDREL_REQUIRES(windowRole) {
        panel.lastViewSize = rect;
        panel.hasViewSize = true;
        ScopedLock guard(handOff.guard);
        handOff.viewSize = rect;
        handOff.hasViewSize = true;
    }
    // Our parameter panel was built again at another size: the container and
    // the host's window follow it.
    void followPanelSize(VST3Plugin& current) PENDREL_REQUIRES(windowRole);
    void buildBar(HWND parent) PENDREL_REQUIRES(windowRole);
    // The Presets button's menu and what the user picks in it (preset_button.cpp).
    void presetsClicked() PENDREL_REQUIRES(windowRole);
    // The Browse button's menu of installed plug-ins, and its "Browse for a
    // file...": the open-file dialog (file_browser.cpp).
    void browseClicked() PENDREL_REQUIRES(windowRole);
    void browseForFile() PENDREL_REQUIRES(windowRole);
    HWND createContainer(HWND parent, int width, int height) PENDREL_REQUIRES(windowRole);
    void releasePanel() PENDREL_REQUIRES(windowRole); // closeEditor's work
    void panelRequest(PanelOp op, HWND parent);
    // getEditorSize's answer: on the window thread from the view, elsewhere
    // from what the window thread knew last (it does not answer in time).
    void editorSize(int* width, int* height);
    void knownEditorSize(int* width, int* height) const;
    void openPanel(HWND parent) PENDREL_REQUIRES(windowRole);

    // Under stateLock.
    void requestLoad(std::wstring path, std::string className, bool attachEditor)
        PENDREL_REQUIRES(stateLock);
    bool mustDefer() const PENDREL_REQUIRES(stateLock);
    void drainPending() PENDREL_REQUIRES(stateLock);
    void runWork(const Work& work) PENDREL_REQUIRES(stateLock);
    void replacePlugin(const wchar_t* path, const char* className, bool attachEditor,
                       const ChunkParts* state) PENDREL_REQUIRES(stateLock);
    // The text that ends a good load: "<name> plugin loaded!" (with where it
    // runs when that is a separate process, and why), or, shown as an error,
    // that an instrument gets no notes here.
    void showLoaded(VST3Plugin& current) PENDREL_REQUIRES(stateLock);
    // The loaded plug-in loaded again, with the state it holds now, in the
    // place its settings now choose (move_plugin.cpp).
    void reloadKeepingState() PENDREL_REQUIRES(stateLock);
    // `owner`, when given, keeps the chunk's bytes (a copy made for the work).
    void restore(const void* data, int size, const std::shared_ptr<const void>& owner)
        PENDREL_REQUIRES(stateLock);
    void restoreEntry(const void* data, int size, const std::shared_ptr<const void>& owner = {})
        PENDREL_REQUIRES(stateLock);
    void rememberGood(const void* data, size_t size, std::shared_ptr<const void> owner)
        PENDREL_REQUIRES(stateLock);
    void forgetGood() PENDREL_REQUIRES(stateLock);
    void keepDamaged(const void* data, int size) PENDREL_REQUIRES(stateLock);
    RecordWork restoreLater(const void* data, int size); // copies the chunk
    ChunkOut saveChunk() PENDREL_REQUIRES(stateLock);
    ChunkOut saveWithoutWindowThread(); // the window thread did not take a save
    ChunkOut handOut(Steinberg::IPtr<Steinberg::MemoryStream> chunk);
    ChunkOut handOutAgain();
    void publishLoaded() PENDREL_REQUIRES(stateLock); // after a swap: what others may read
    // The host's suspend or resume; a repeated one changes nothing.
    void hostSuspends(bool suspended) PENDREL_REQUIRES(stateLock);
    // What the host said and the loaded plug-in has not got yet (record.due)
    // reaches it, in one hold of the gate: switched off first when the host
    // suspended us, then set up when its rate or block size differ, then
    // switched on when the host resumed. Asked for from inside a call of ours
    // into the plug-in (a message loop it runs in setActive, setupProcessing,
    // a reload or a flush), it is left due and comes when the outer operation
    // ends (drainPending): the plug-in is never set up or switched from
    // inside its own call.
    void applyHostSettings() PENDREL_REQUIRES(stateLock);
    void retire(VST3Plugin* old);
    void unloadCurrent() PENDREL_REQUIRES(stateLock);
    // A loaded plug-in that crashed in a call, or whose block hangs
    // (BlockHold), is taken out, and the project keeps its last good chunk
    // (switch_off.cpp). After every outermost hold of stateLock, and at every
    // tick for a crash on the audio thread.
    void switchOffCrashed() PENDREL_REQUIRES(stateLock);
    void embedLater(std::uint64_t generation) PENDREL_REQUIRES(stateLock);
    void embedCurrent(std::uint64_t generation) PENDREL_REQUIRES(windowRole);

    // Window work runs on the window thread (at once when we are on it); host
    // callbacks too, but never under stateLock: queued until it is left.
    void windowWork(WindowThread::Task task);
    void hostCall(WindowThread::Task task);
    void queueOnWindowThread(WindowThread::Task task);
    void askHostForSize(int width, int height);
    void notifyHost();
    void onTimer() PENDREL_REQUIRES(windowRole); // about 30 Hz

    // The window thread's role: held there, and where a window thread without
    // a loop lends it (PluginThreadLend) to the thread that runs the work.
    PluginThread windowRole;
    Panel panel PENDREL_GUARDED_BY(windowRole);
    PluginFrameImpl plugFrame; // its fields are the window thread's too

    StateLock stateLock;
    // What every block reads, on a cache line of its own: other threads'
    // writes to their fields nearby would otherwise slow each block. Held
    // only through BlockHold.
    alignas(64) AudioGate audioGate;
    std::atomic<VST3Plugin*> plugin{nullptr}; // owned; published only once loaded
    FlushModeMemo flushMode;                  // the audio thread's
    alignas(64) Record record PENDREL_GUARDED_BY(stateLock);

    StatusLine status;
    HandOff handOff;
    WindowThread windowThread;
    std::atomic<bool> dying{false};
    // The installed plug-ins are listed for the Browse menu while any effect
    // lives; the last one's end stops a listing under way.
    catalogue::CatalogueUse catalogueUse;
};

// A hold of the effect's audio gate, for a change of the loaded plug-in that
// no block may overlap (under stateLock). When the block under way does not
// leave within the gate's bound, the plug-in hangs in it: it is marked so (no
// call reaches it any more), our library stays mapped for good (that block
// will come back through our code, if ever), blockHung() says so, and the
// holder leaves the plug-in alone; it is switched off at the end of the
// outermost hold of stateLock (switchOffCrashed). Later holds do not wait for
// that block again.
class PendrelPlugin::BlockHold {
public:
    explicit BlockHold(PendrelPlugin& effect) PENDREL_REQUIRES(effect.stateLock);
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;

    bool blockHung() const { return gate.blockHung(); }

private:
    GateHold gate;
};

} // namespace pendrel
