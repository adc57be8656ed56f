/*
 * Loads an effect library, looks up its GetEffect export and calls that to make effects. Until
 * load has succeeded, createEffect returns null. The destructor unloads the library, and the code
 * of its effects with it, so they must be released first.
 */
#include "host/effect_module.h"

#include "formats/file_io.h"

namespace host {

EffectModule::~EffectModule() {
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

bool EffectModule::load(const std::wstring& path, std::string& error) {
    module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error =
            "cannot load the effect library " + toUtf8(path) + ": " + lastErrorText(GetLastError());
        return false;
    }
    // Through void (*)(): the documented way to cast a FARPROC to its real type.
    getEffect = reinterpret_cast<GetEffectFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetEffect")));
    if (getEffect == nullptr) {
        error = toUtf8(path) + " is not an effect library (it exports no GetEffect)";
        // With the module cleared here, the destructor does not free it a second time.
        FreeLibrary(module);
        module = nullptr;
        return false;
    }
    return true;
}

pendrel::RAudioEffect* EffectModule::createEffect() {
    pendrel::RAudioEffect* effect = nullptr;
    if (getEffect != nullptr) {
        getEffect(&effect);
    }
    return effect;
}

} // namespace host
