/*
 * Decides where a load puts a plug-in and records the choices that later decisions find. The
 * ClassKey from loadKey is what choosePlace looks up and what recordSwitchOff and setRunSeparately
 * change. Nothing is cached here: the variable and the settings file are read again on each
 * choosePlace(key), so a recorded change counts from the next call.
 */
#include "effect/settings/run_place.h"

#include "effect/settings/settings_file.h"
#include "vst3/module/module_path.h"

#include <pluginterfaces/base/funknown.h>

#include <windows.h>

#include <cstring>

namespace pendrel {

namespace {
const wchar_t kOverrideVariable[] = L"PENDREL_SEPARATE_PROCESS";
constexpr DWORD kOverrideUnits = 16;
} // namespace

PlaceOverride placeOverride() {
    wchar_t value[kOverrideUnits] = {};
    const DWORD units = GetEnvironmentVariableW(kOverrideVariable, value, kOverrideUnits);
    // The call gives 0 for a missing or empty variable, and the size it needs when the value does
    // not fit. With 16 units, at most 15 characters and the terminator fit; a longer value leaves
    // the buffer unusable, so it must not reach the comparisons.
    if (units == 0 || units >= kOverrideUnits) {
        return PlaceOverride::none;
    }
    if (CompareStringOrdinal(value, -1, L"all", -1, TRUE) == CSTR_EQUAL) {
        return PlaceOverride::allSeparate;
    }
    if (CompareStringOrdinal(value, -1, L"none", -1, TRUE) == CSTR_EQUAL) {
        return PlaceOverride::allInProcess;
    }
    return PlaceOverride::none;
}

PlaceChoice choosePlace(PlaceOverride override, const std::vector<ClassSetting>& entries,
                        const ClassKey& key) {
    PlaceChoice choice;
    if (const ClassSetting* setting = findSetting(entries, key)) {
        choice.setting = true;
        choice.reason = setting->reason;
        choice.place = PluginPlace::separateProcess;
    }
    // Comes after the lookup so that it wins over the entry's place but keeps `setting` and
    // `reason`: allInProcess with a crashed entry gives inProcess, forced, setting and crashed.
    if (override != PlaceOverride::none) {
        choice.forced = true;
        choice.place = override == PlaceOverride::allSeparate ? PluginPlace::separateProcess
                                                              : PluginPlace::inProcess;
    }
    return choice;
}

PlaceChoice choosePlace(const ClassKey& key) {
    const PlaceOverride override = placeOverride();
    // The file is read even when the variable forces the place, since the result still reports the
    // entry.
    return choosePlace(override, readSettings().entries, key);
}

ClassKey loadKey(const wchar_t* modulePath, const char* className) {
    ClassKey key;
    key.module = resolveModulePath(modulePath != nullptr ? modulePath : L"");
    key.name = className != nullptr ? className : "";
    // Taken from the converted name, so a null and an empty className give the same key.
    key.first = key.name.empty();
    return key;
}

bool recordSwitchOff(const ClassKey& key, const std::string& classId, bool hung) {
    return updateSettings([&](std::vector<ClassSetting>& entries) {
        putSetting(entries, ClassSetting{key, classId,
                                         hung ? SeparateReason::hung : SeparateReason::crashed});
    });
}

bool setRunSeparately(const ClassKey& key, const std::string& classId, bool separate) {
    return updateSettings([&](std::vector<ClassSetting>& entries) {
        if (separate) {
            putSetting(entries, ClassSetting{key, classId, SeparateReason::user});
        } else {
            dropSetting(entries, key);
        }
    });
}

} // namespace pendrel
