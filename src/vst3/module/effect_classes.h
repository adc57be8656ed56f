// The audio effect classes ("Audio Module Class") a module's factory offers,
// and the choice of the one to load: a module may list its controller or a
// test class first, or hold many effects, and a saved chunk names the one it
// was saved from.
#pragma once

#include "vst3/plugin_calls.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <vector>

namespace pendrel {

struct EffectClass {
    Steinberg::int32 index;     // in the factory's table
    Steinberg::PClassInfo info; // category and name always NUL-terminated
};

// Every effect class, in the factory's order. The factory is called through
// `calls`, here and below.
std::vector<EffectClass> listEffectClasses(PluginCalls& calls, Steinberg::IPluginFactory* factory);

// With an empty (or null) name the first effect class, else the first effect
// class of exactly that name. Class 0 is asked first and the table is only
// walked when class 0 is not the one. False when no class qualifies.
bool chooseEffectClass(PluginCalls& calls, Steinberg::IPluginFactory* factory, const char* name,
                       Steinberg::PClassInfo& chosen);

} // namespace pendrel
