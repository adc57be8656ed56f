/*
 * Finds out which programs a plug-in offers and switches between them through its edit controller.
 * listPrograms looks for the program-change parameter, then takes names from the root unit's
 * program list, or from the parameter's own step texts when that list gives none. The Programs it
 * returns is what selectProgram needs to turn an index back into a parameter value. Calls into the
 * controller go through PluginCalls with a fallback value, so a failed call reads as "nothing
 * there".
 */
#include "vst3/programs.h"

#include "base/utf.h"

#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
// String128 holds at most 128 units, and the count stops there even when the plug-in left out the
// terminating zero. Units are copied one by one, so surrogate pairs pass through as they are.
std::string utf8(const String128 text) {
    size_t units = 0;
    while (units < 128 && text[units] != 0) {
        ++units;
    }
    std::wstring wide(units, L'\0');
    for (size_t i = 0; i < units; ++i) {
        wide[i] = static_cast<wchar_t>(text[i]);
    }
    return utf8FromWide(wide);
}

// The program-change parameter, the root unit's first.
bool programParameter(PluginCalls& calls, IEditController& controller, ParameterInfo& found) {
    // A failed count reads as 0, which skips the loop and reports no parameter.
    const int32 count = calls([&] { return controller.getParameterCount(); }, int32{0});
    bool any = false;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (calls([&] { return controller.getParameterInfo(i, info); }, kResultFalse) !=
                kResultOk ||
            (info.flags & ParameterInfo::kIsProgramChange) == 0) {
            continue;
        }
        // The first match is kept until one of the root unit turns up, and later ones change
        // nothing. With matches in units 2, root and root, the second is the result.
        if (!any || (info.unitId == kRootUnitId && found.unitId != kRootUnitId)) {
            found = info;
            any = true;
        }
    }
    return any;
}

// The names of the root unit's program list, when the plug-in has one.
std::vector<std::string> unitProgramNames(PluginCalls& calls, IEditController& controller) {
    std::vector<std::string> names;
    // The query for IUnitInfo runs plug-in code too, so it is made inside the guarded call; null
    // means the controller has no units.
    IPtr<IUnitInfo> units = calls(
        [&] { return IPtr<IUnitInfo>(FUnknownPtr<IUnitInfo>(&controller)); }, IPtr<IUnitInfo>());
    if (!units) {
        return names;
    }
    IUnitInfo* info = units.get();
    ProgramListID list = kNoProgramListId;
    const int32 unitCount = calls([&] { return info->getUnitCount(); }, int32{0});
    for (int32 i = 0; i < unitCount; ++i) {
        UnitInfo unit{};
        if (calls([&] { return info->getUnitInfo(i, unit); }, kResultFalse) == kResultOk &&
            unit.id == kRootUnitId) {
            list = unit.programListId;
        }
    }
    // Without a list id the count is 0 and no list is asked for.
    const int32 listCount =
        list == kNoProgramListId ? 0 : calls([&] { return info->getProgramListCount(); }, int32{0});
    for (int32 i = 0; i < listCount; ++i) {
        ProgramListInfo listInfo{};
        if (calls([&] { return info->getProgramListInfo(i, listInfo); }, kResultFalse) !=
                kResultOk ||
            listInfo.id != list) {
            continue;
        }
        for (int32 program = 0; program < listInfo.programCount; ++program) {
            String128 name{};
            if (calls([&] { return info->getProgramName(list, program, name); }, kResultFalse) !=
                kResultOk) {
                // A name that cannot be had becomes an empty string rather than being skipped, so
                // that position in names stays equal to the program's index.
                name[0] = 0;
            }
            names.push_back(utf8(name));
        }
        break;
    }
    calls.release(units);
    return names;
}
} // namespace

Programs listPrograms(VST3Plugin& plugin) {
    plugin.checkThread("getProgramName");
    Programs programs;
    IEditController* controller = plugin.controller();
    if (controller == nullptr) {
        return programs;
    }
    PluginCalls& calls = plugin.calls();
    ParameterInfo parameter{};
    // A step count of 0 marks a continuous parameter, which has no separate programs to pick.
    if (programParameter(calls, *controller, parameter) && parameter.stepCount > 0) {
        programs.parameter = parameter.id;
        programs.steps = parameter.stepCount;
        const ParamValue now =
            calls([&] { return controller->getParamNormalized(parameter.id); }, -1.0);
        // The -1.0 of a failed call falls outside the range and leaves current at -1, unknown.
        // Otherwise the value is scaled and rounded: with 127 steps, program 3 stands at 3/127,
        // and times 127 that rounds back to 3.
        if (now >= 0.0 && now <= 1.0) {
            programs.current = static_cast<int>(std::lround(now * parameter.stepCount));
        }
    }
    programs.names = unitProgramNames(calls, *controller);
    // canSelect makes sure steps is above 0 before the division. Both ends count, so 4 steps give
    // five names, at 0, 0.25, 0.5, 0.75 and 1.
    if (programs.names.empty() && programs.canSelect()) {
        for (int32 step = 0; step <= programs.steps; ++step) {
            const ParamValue value = static_cast<ParamValue>(step) / programs.steps;
            String128 text{};
            if (calls(
                    [&] {
                        return controller->getParamStringByValue(programs.parameter, value, text);
                    },
                    kResultFalse) != kResultOk) {
                text[0] = 0;
            }
            programs.names.push_back(utf8(text));
        }
    }
    return programs;
}

bool selectProgram(VST3Plugin& plugin, const Programs& programs, int index) {
    plugin.checkThread("setParamNormalized");
    IEditController* controller = plugin.controller();
    // The index is held against the step count, not against names, whose length may differ when
    // they came from the unit's list.
    if (controller == nullptr || !programs.canSelect() || index < 0 || index > programs.steps) {
        return false;
    }
    const ParamValue value = static_cast<ParamValue>(index) / programs.steps;
    const ParamID id = programs.parameter;
    // When the controller's call fails, no edit is announced, so the processor is not sent a
    // program the controller did not take.
    if (!plugin.calls().run([&] { controller->setParamNormalized(id, value); })) {
        return false;
    }
    IComponentHandler* handler = plugin.componentHandler();
    handler->beginEdit(id);
    handler->performEdit(id, value);
    handler->endEdit(id);
    return true;
}

} // namespace pendrel
