// Default base of effects: holds the host's objects, runs the initialisation
// sequence and gives every operation a default.
#pragma once

#include "contract/raudioeffect.h"
#include "contract/scoped_ref.h"

namespace pendrel {

class ARPluginHelper : public CRUnknown, public RAudioEffect {
public:
    int init(HINSTANCE moduleInstance, int version, RHost* host) override;
    void getEffectName(RString** name) override;
    int getEffectCode() override { return 1000; }
    int getEffectFlags() override { return 1; }
    int supportsChannels(int inputChannels, int outputChannels) override;
    void setSampleRate(float) override {}
    void setBlockSize(int) override {}
    void openEditor(HWND) override {}
    void getEditorSize(int* width, int* height) override;
    void closeEditor() override {}
    void setStateChunk(const void*, int) override {}
    void resume() override {}
    void processAudio(float** inputs, float** outputs, int sampleCount) override;
    void suspend() override {}
    int getStateChunk(void**) override { return 0; }
    void shutdown() override {}

    ~ARPluginHelper() override;

    // Copies channels 0 and 1; each sample is read just before it is written,
    // so in-place buffers are fine.
    static void copyStereo(float** inputs, float** outputs, int sampleCount);

protected:
    ARPluginHelper() = default;

    // One reference each, from init; the editor host goes first at the end.
    ScopedRef<RHost> host;
    ScopedRef<REditorHost> editorHost;
    HINSTANCE moduleInstance = nullptr;
};

} // namespace pendrel
