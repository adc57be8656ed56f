// The audio effect classes ("Audio Module Class") a module's factory offers,
// and the choice of the one to load: a module may list its controller or a
// test class first, or hold many effects, and a saved chunk names the one it
// was saved from.
#pragma once

#include "vst3/module/class_kind.h"
#include "vst3/plugin_calls.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pendrel {

// The most bytes of a class name: what the state chunk's name field holds
// before its terminator.
constexpr size_t kClassNameBytes = 259;

struct EffectClass {
    Steinberg::int32 index = 0; // in the factory's table
    // Class id, cardinality and category (NUL-terminated), from the 8-bit
    // class info or, where the factory gives none, from the Unicode one.
    Steinberg::PClassInfo info{};
    // The name the system knows the class by (status, effect name, chunk):
    // its 8-bit name, or its Unicode name in UTF-8 where that is missing or
    // empty; at most kClassNameBytes, cut at a character boundary.
    std::string name;
    // Its subcategories make it an instrument (instrumentBySubCategories):
    // notes drive it, and this host sends none. What its buses say is only
    // known once it is made.
    bool instrument = false;
    // What the class info with subcategories (or the Unicode one) says, as
    // text: "Fx|Delay", the class's vendor and version; empty where the
    // factory says nothing.
    std::string subCategories;
    std::string vendor;
    std::string version;
};

// Every effect class, in the factory's order. The factory is called through
// `calls`, here and below.
std::vector<EffectClass> listEffectClasses(PluginCalls& calls, Steinberg::IPluginFactory* factory);

// With an empty (or null) name the first effect class, else the first effect
// class of exactly that name. Class 0 is asked first and the table is only
// walked when class 0 is not the one. False when no class qualifies.
bool chooseEffectClass(PluginCalls& calls, Steinberg::IPluginFactory* factory, const char* name,
                       EffectClass& chosen);

} // namespace pendrel
