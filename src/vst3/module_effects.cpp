/*
 * Opens a module through the shared module table and lists its effect classes as pairs of a
 * display name and a class-info name. The constructor does all the work and leaves the list empty
 * when the module or its factory entry point can't be had. The module stays held until the
 * destructor gives back that one use.
 */
#include "vst3/module_effects.h"

#include "vst3/effect_classes.h"
#include "vst3/module_cache.h"
#include "vst3/module_path.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace pendrel {

using namespace Steinberg;

namespace {
using GetPluginFactoryFn = IPluginFactory* (*)();

// Stops at `units` as well as at a zero, so a name that fills its whole field is not read past its
// end. The first conversion call only measures; an empty name measures 0 bytes and gives an empty
// string.
std::string utf8FromUtf16(const char16* text, size_t units) {
    size_t length = 0;
    while (length < units && text[length] != 0) {
        ++length;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), result.data(), bytes,
                            nullptr, nullptr);
    }
    return result;
}

std::string shownName(IPluginFactory* factory, const EffectClass& effect) {
    FUnknownPtr<IPluginFactory3> unicode(factory);
    if (unicode) {
        PClassInfoW info{};
        if (unicode->getClassInfoUnicode(effect.index, &info) == kResultOk && info.name[0] != 0) {
            return utf8FromUtf16(info.name, sizeof(info.name) / sizeof(info.name[0]));
        }
    }
    // Reached also when the Unicode query failed or gave an empty name, so each source falls
    // through to the next and the class info's name comes last.
    FUnknownPtr<IPluginFactory2> second(factory);
    if (second) {
        PClassInfo2 info{};
        if (second->getClassInfo2(effect.index, &info) == kResultOk && info.name[0] != 0) {
            info.name[sizeof(info.name) - 1] = '\0';
            return info.name;
        }
    }
    return effect.info.name;
}
} // namespace

ModuleEffects::ModuleEffects(const wchar_t* path) {
    ModuleOpen outcome = ModuleOpen::notLoaded;
    module = acquireModule(resolveModulePath(path).c_str(), outcome);
    if (module == nullptr) {
        return;
    }
    auto getPluginFactory = reinterpret_cast<GetPluginFactoryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetPluginFactory")));
    if (getPluginFactory == nullptr) {
        return;
    }
    // Local to the constructor, so this factory reference is released before the destructor can
    // unload the module's code.
    IPtr<IPluginFactory> factory = owned(getPluginFactory());
    for (const EffectClass& effect : listEffectClasses(factory)) {
        list.push_back({shownName(factory, effect), effect.info.name});
    }
}

ModuleEffects::~ModuleEffects() {
    if (module != nullptr) {
        releaseModule(module, true);
    }
}

} // namespace pendrel
