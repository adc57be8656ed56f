// The effect library, loaded the way a host loads any effect: LoadLibraryW,
// then its one export GetEffect.
#pragma once

#include "contract/raudioeffect.h"

#include <string>

namespace host {

class EffectModule {
public:
    EffectModule() = default;
    EffectModule(const EffectModule&) = delete;
    EffectModule& operator=(const EffectModule&) = delete;
    ~EffectModule();

    bool load(const std::wstring& path, std::string& error);
    // A new effect holding one reference for the caller, or null.
    pendrel::RAudioEffect* createEffect();
    HMODULE handle() const { return module; }

private:
    using GetEffectFunction = void (*)(pendrel::RAudioEffect**);
    HMODULE module = nullptr;
    GetEffectFunction getEffect = nullptr;
};

} // namespace host
