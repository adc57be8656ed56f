#include "shipped_effect.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

constexpr size_t kHeaderBytes = 1300; // module path, class name; no plug-in state
constexpr size_t kPathUnits = 520;

// The chunk that makes an effect load `plugin`: the header alone, with the
// module's path and no class name (its first effect class).
std::vector<unsigned char> headerFor(const std::wstring& plugin) {
    std::vector<unsigned char> chunk(kHeaderBytes, 0);
    const size_t units = std::min(plugin.size(), kPathUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        chunk[2 * i] = static_cast<unsigned char>(plugin[i] & 0xFF);
        chunk[2 * i + 1] = static_cast<unsigned char>(plugin[i] >> 8);
    }
    return chunk;
}

// This thread is the effect's window thread: its messages carry the work the
// effect hands there.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

} // namespace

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
    const std::vector<unsigned char> chunk = headerFor(plugin);
    made->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    pumpMessages();
    made->resume();
    // With a plug-in loaded, the state chunk carries the plug-in's state
    // after the header.
    void* saved = nullptr;
    if (made->getStateChunk(&saved) <= static_cast<int>(kHeaderBytes)) {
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
        pumpMessages();
    }
    // The library stays: its window class and threads may outlive the effect
    // by a moment, and the process ends soon after.
}

} // namespace bench
