// The effects a module file offers, for the user to choose from before one is
// loaded: the name to show (Unicode where the factory offers it), the name a
// load and a saved chunk use, and whether the class is an instrument.
#pragma once

#include "vst3/module/effect_classes.h"
#include "vst3/module/module_cache.h"
#include "vst3/plugin_calls.h"
#include "vst3/plugin_place.h"

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel {

struct EffectChoice {
    std::string shown; // UTF-8
    std::string name;  // the class's name as loadModule and the chunk want it (EffectClass::name)
    // Its subcategories make it an instrument (instrumentBySubCategories):
    // a class is not made to read its buses before the user chose it.
    bool instrument = false;
    std::string classId; // classIdText
};

// The name to show for `effect`: its Unicode name where the factory offers
// one, else the name of its info with subcategories, else its own name.
std::string shownName(PluginCalls& calls, Steinberg::IPluginFactory* factory,
                      const EffectClass& effect);

// Holds the module open (through the module table) while the user chooses, so
// the load that follows shares it instead of starting it a second time.
class ModuleEffects {
public:
    explicit ModuleEffects(const wchar_t* path) : ModuleEffects(path, PluginPlace::inProcess) {}
    // With separateProcess the module is listed by a worker process of its
    // own, which ends once the list is read: none of its code runs here.
    ModuleEffects(const wchar_t* path, PluginPlace place);
    ~ModuleEffects();
    ModuleEffects(const ModuleEffects&) = delete;
    ModuleEffects& operator=(const ModuleEffects&) = delete;

    // Every effect class, in the factory's order; empty when the file is no
    // VST 3 module (the load then says why).
    const std::vector<EffectChoice>& choices() const { return list; }

private:
    ModuleRef module; // held while the user chooses
    PluginCalls calls;
    std::vector<EffectChoice> list;
};

} // namespace pendrel
