// The effect the host drives. It owns at most one loaded VST 3 plug-in and makes
// it behave as a native effect: rate, block size, activation and audio go to
// it, its editor lives in the panel, its state is the effect's state chunk.
//
// Threads: the host's audio thread enters processAudio only; everything else
// comes from the window thread. `lock` keeps blocks away from a plug-in being
// replaced or torn down (see docs/architecture.md).
#pragma once

#include "contract/arpluginhelper.h"
#include "effect/chunk_trailer.h"
#include "effect/plugin_frame.h"
#include "vst3/status_display.h"
#include "vst3/vst3_plugin.h"

#include <public.sdk/source/common/memorystream.h>

#include <atomic>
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

    // ARButtonListener
    void onClick(int buttonId) override;

    // IStatusDisplay
    void showError(const char* text) override;
    void showInfo(const char* text) override;

    // Unloads the current plug-in and loads the module named by modulePath:
    // its effect class named `className` (the first effect class when null or
    // empty). With `state`, the state is applied after the processing setup
    // and before activation, as plug-ins configure themselves from it there.
    // The plug-in is activated unless the host has suspended the effect.
    void loadPlugin(bool attachEditor, const char* className = nullptr,
                    const ChunkParts* state = nullptr);

    ~PendrelPlugin() override;

    // The record. Arrays are value-initialised: zero in all their bytes.
    RButton* browseButton = nullptr; // panel controls, one reference each while open
    RLabel* statusCaption = nullptr;
    RLabel* statusLabel = nullptr;
    HWND containerWindow = nullptr;
    std::atomic<VST3Plugin*> plugin{nullptr}; // owned; published only once loaded
    HWND ownerWindow = nullptr;
    PluginFrameImpl plugFrame;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    bool editorOpen = false;
    Steinberg::IPtr<Steinberg::MemoryStream> stateStream; // the last chunk handed out
    CRITICAL_SECTION lock;
    wchar_t modulePath[kModulePathUnits]{};
    char pluginName[kPluginNameBytes]{}; // follows modulePath: together the chunk header
    char statusText[kStatusTextBytes]{};
    int32_t statusIsError = 0;

    bool loading = false;                 // a loadPlugin is running on the window thread
    bool hostSuspended = false;           // suspend() came last, not resume()
    std::vector<unsigned char> keptChunk; // a restored chunk whose plug-in did not load
    Steinberg::ViewRect lastViewSize{};   // the loaded plug-in's view, as last seen
    bool hasViewSize = false;

private:
    PendrelPlugin();
    void showStatus(const char* text, bool isError);
    void rememberViewSize(const Steinberg::ViewRect& rect) {
        lastViewSize = rect;
        hasViewSize = true;
    }
    void buildBar(HWND parent);
    HWND createContainer(HWND parent, int width, int height);
};

} // namespace pendrel
