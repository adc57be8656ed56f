// The effect interface the host drives. Positions are binding.
#pragma once

#include "contract/host_services.h"

namespace pendrel {

// ARPluginHelper::init tests this for equality, so 9979 and 9981 are both refused.
constexpr int kContractVersion = 9980;

// The numbers on the right are table positions, counted on from RUnknown's 0 to 2. Inserting or
// reordering an operation shifts the later ones, and the host would then call the wrong one.
class RAudioEffect : public RUnknown {
public:
    // ARPluginHelper returns 1 for success and 0 for failure, the reverse of RHost::getService,
    // where 0 is success.
    virtual int init(HINSTANCE moduleInstance, int version, RHost* host) = 0;        // 3
    virtual void getEffectName(RString** name) = 0;                                  // 4
    virtual int getEffectCode() = 0;                                                 // 5
    virtual int getEffectFlags() = 0;                                                // 6
    virtual int supportsChannels(int inputChannels, int outputChannels) = 0;         // 7
    virtual void setSampleRate(float rate) = 0;                                      // 8
    virtual void setBlockSize(int size) = 0;                                         // 9
    virtual void openEditor(HWND parent) = 0;                                        // 10
    virtual void getEditorSize(int* width, int* height) = 0;                         // 11
    virtual void closeEditor() = 0;                                                  // 12
    virtual void setStateChunk(const void* data, int size) = 0;                      // 13
    virtual void resume() = 0;                                                       // 14
    virtual void processAudio(float** inputs, float** outputs, int sampleCount) = 0; // 15
    virtual void suspend() = 0;                                                      // 16
    // The default returns 0 and leaves *data unwritten, so the pointer means something only with a
    // non-zero size.
    virtual int getStateChunk(void** data) = 0;                                      // 17
    virtual void shutdown() = 0;                                                     // 18
};

} // namespace pendrel
