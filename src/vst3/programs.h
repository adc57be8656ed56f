// A plug-in's factory programs, as a host offers them: the root unit's program
// list (IUnitInfo) named, or the steps of its program-change parameter; and
// picking one the way the plug-in asks for, through that parameter. Plug-in
// thread; every call through the record's guarded calls.
#pragma once

#include "vst3/vst3_plugin.h"

#include <string>
#include <vector>

namespace pendrel {

struct Programs {
    std::vector<std::string> names; // UTF-8, in the plug-in's order
    int current = -1;               // the one the parameter stands at; -1 unknown
    // The program-change parameter (kIsProgramChange): without one nothing
    // can be picked, and `names` only tell what the plug-in holds.
    Steinberg::Vst::ParamID parameter = Steinberg::Vst::kNoParamId;
    Steinberg::int32 steps = 0; // its step count
    bool canSelect() const { return parameter != Steinberg::Vst::kNoParamId && steps > 0; }
};

Programs listPrograms(VST3Plugin& plugin);

// Sets program `index`: the controller first, then beginEdit, performEdit and
// endEdit on the host context, so the processor hears of it with the next
// block, as of an edit in the plug-in's own editor. False when it cannot.
bool selectProgram(VST3Plugin& plugin, const Programs& programs, int index);

} // namespace pendrel
