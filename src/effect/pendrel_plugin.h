// The effect the host drives. It owns at most one loaded VST 3 plug-in and makes
// it behave as a native effect: rate, block size, activation and audio go to
// it, its editor lives in the panel, its state is the effect's state chunk.
//
// Threads (docs/architecture.md has the table): the audio thread enters
// processAudio only and shares nothing with the others but `plugin` behind
// `audioGate`. Every other entry may come from any thread; each keeps the effect
// alive for its duration and serialises its use of the record on `stateLock`.
// Window work and the host's editor callbacks run on the window thread (the one
// that called init) through `windowThread`.
#pragma once

#include "contract/arpluginhelper.h"
#include "effect/audio_gate.h"
#include "effect/chunk_trailer.h"
#include "effect/plugin_frame.h"
#include "effect/state_lock.h"
#include "effect/window_thread.h"
#include "vst3/status_display.h"
#include "vst3/vst3_plugin.h"

#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pendrel {

constexpr int kModulePathUnits = 520;
constexpr int kPluginNameBytes = 260;
constexpr int kStatusTextBytes = 256;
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
    // thread but the audio thread): its effect class named `className` (the
    // first effect class when null or empty). A load asked for while one runs
    // on this thread (from inside a plug-in call) runs when that one ends.
    void loadPlugin(bool attachEditor, const char* className = nullptr);

    ~PendrelPlugin() override;

    // ---- The record. Arrays are value-initialised: zero in all their bytes.

    // The window thread's alone (the panel and what is shown in it).
    RButton* browseButton = nullptr; // panel controls, one reference each while open
    RLabel* statusCaption = nullptr;
    RLabel* statusLabel = nullptr;
    HWND containerWindow = nullptr;
    HWND ownerWindow = nullptr;
    HWND panelParent = nullptr; // the window openEditor was given
    PluginFrameImpl plugFrame;
    bool editorOpen = false;
    Steinberg::ViewRect lastViewSize{}; // the loaded plug-in's view, as last seen
    bool hasViewSize = false;

    // Written under stateLock and, for `plugin`, also audioGate; the audio
    // thread reads `plugin` (and what it points to) only while it owns audioGate.
    std::atomic<VST3Plugin*> plugin{nullptr}; // owned; published only once loaded
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    bool hostSuspended = false;           // the host's last word was suspend, not resume
    std::vector<unsigned char> keptChunk; // a restored chunk whose plug-in did not load
    Steinberg::IPtr<Steinberg::MemoryStream> stateStream; // the last chunk handed out
    wchar_t modulePath[kModulePathUnits]{};
    char pluginName[kPluginNameBytes]{}; // follows modulePath: together the chunk header

    // Under statusGuard: the last message, shown again when the panel opens.
    char statusText[kStatusTextBytes]{};
    int32_t statusIsError = 0;

    StateLock stateLock;
    AudioGate audioGate;
    CRITICAL_SECTION statusGuard;
    WindowThread windowThread;

private:
    // Work that touches the plug-in record and was asked for while other such
    // work ran on the same thread: it runs when that ends. The last one wins.
    struct Work {
        enum class Kind { None, Load, Restore } kind = Kind::None;
        std::wstring path;     // Load: the module
        std::string className; // Load: its effect class; empty: the first
        bool attachEditor = false;
        std::vector<char> chunk; // Restore: the chunk, copied
    };
    class EntryScope;
    class Serial;

    PendrelPlugin();
    void showStatus(const char* text, bool isError);
    void applyStatus(const std::string& text, bool isError); // window thread
    void rememberViewSize(const Steinberg::ViewRect& rect) {
        lastViewSize = rect;
        hasViewSize = true;
    }
    void buildBar(HWND parent);
    HWND createContainer(HWND parent, int width, int height);
    void releasePanel(); // window thread: closeEditor's work

    // Under stateLock.
    void requestLoad(std::wstring path, std::string className, bool attachEditor);
    bool mustDefer() const;
    void drainPending();
    void runWork(const Work& work);
    void replacePlugin(const wchar_t* path, const char* className, bool attachEditor,
                       const ChunkParts* state);
    void restore(const void* data, int size);
    void retire(VST3Plugin* old);
    void unloadCurrent();
    void embedLater(std::uint64_t generation);
    void embedCurrent(std::uint64_t generation); // window thread

    // Window work runs on the window thread (at once when we are on it); host
    // callbacks too, but never under stateLock: queued until it is left.
    void windowWork(WindowThread::Task task);
    void hostCall(WindowThread::Task task);
    void askHostForSize(int width, int height);
    void notifyHost();
    void onTimer(); // window thread, about 30 Hz

    Work pending;                 // under stateLock
    bool loading = false;         // under stateLock: a load or restore runs
    std::uint64_t generation = 0; // under stateLock: bumped at every swap of `plugin`
    std::atomic<bool> dying{false};
    std::uint64_t idleBlocksSeen = 0; // window thread: the block count at the last tick
};

} // namespace pendrel
