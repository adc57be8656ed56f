// The shipped library as a host meets it: Pendrel.ae loaded from beside the
// benchmark, its effect made through GetEffect, given its plug-in through a
// state chunk, and every call made through the contract's table. Its code lies
// as it ships, not as it lies linked into this program, and a block's cost on
// some processors moves by tens of nanoseconds with where its code lies.
#pragma once

#include "contract/raudioeffect.h"
#include "effect_host.h"

#include <windows.h>

#include <string>

namespace bench {

class ShippedEffect {
public:
    // Loads `library`, makes and starts its effect at 44.1 kHz for blocks of
    // up to `maxBlock` samples, and loads the first effect class of `plugin`
    // into it. ok() tells whether that worked; why not, if not.
    ShippedEffect(const std::wstring& library, const std::wstring& plugin, int maxBlock);
    ~ShippedEffect();
    ShippedEffect(const ShippedEffect&) = delete;
    ShippedEffect& operator=(const ShippedEffect&) = delete;

    bool ok() const { return effect != nullptr; }
    const char* failure() const { return why; }
    void block(float** inputs, float** outputs, int samples) {
        effect->processAudio(inputs, outputs, samples);
    }

private:
    QuietHost host;
    HMODULE module = nullptr;
    pendrel::RAudioEffect* effect = nullptr; // one reference, while ok()
    const char* why = nullptr;
};

} // namespace bench
