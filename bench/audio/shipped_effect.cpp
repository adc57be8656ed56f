#include "shipped_effect.h"

#include <vector>

namespace bench {

ShippedEffect::ShippedEffect(const std::wstring& library, const std::wstring& plugin,
                             int maxBlock) {
    module = LoadLibraryW(library.c_str());
    using GetEffectFunction = void (*)(pendrel::RAudioEffect**);
    const auto getEffect =
        module == nullptr ? nullptr
                          : reinterpret_cast<GetEffectFunction>(
                                reinterpret_cast<void (*)()>(GetProcAddress(module, "GetEffect")));
    if (getEffect == nullptr) {
        why = "Pendrel.ae did not load or exports no GetEffect";
        return;
    }
    pendrel::RAudioEffect* made = nullptr;
    getEffect(&made);
    if (made == nullptr ||
        made->init(module, pendrel::kContractVersion, static_cast<pendrel::RHost*>(&host)) != 1) {
        why = "the effect was not made or refused init";
        if (made != nullptr) {
            made->release();
        }
        return;
    }
    made->setSampleRate(44100.0f);
    made->setBlockSize(maxBlock);
    const std::vector<unsigned char> chunk = moduleChunk(plugin);
    made->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    pumpOnce();
    made->resume();
    // With a plug-in loaded, the state chunk carries the plug-in's state
    // after the header.
    void* saved = nullptr;
    if (made->getStateChunk(&saved) <= static_cast<int>(pendrel::kChunkHeaderBytes)) {
        why = "the effect did not load the plug-in";
        made->shutdown();
        made->release();
        return;
    }
    effect = made;
}

ShippedEffect::~ShippedEffect() {
    if (effect != nullptr) {
        effect->suspend();
        effect->shutdown();
        effect->release();
        pumpOnce();
    }
    // The library stays: its window class and threads may outlive the effect
    // by a moment, and the process ends soon after.
}

} // namespace bench
