// Where a load puts a plug-in: in our process, or in a worker process of its
// own. The environment variable PENDREL_SEPARATE_PROCESS, read at each load,
// overrides everything: `all` puts every plug-in in a separate process, `none`
// every one in ours (any other value is ignored). Otherwise the class's entry
// in the settings file decides: the user's choice, or a crash or hang it had
// in our process. Window thread (it reads and writes a small file).
#pragma once

#include "effect/settings/class_settings.h"
#include "vst3/module/class_id_text.h"
#include "vst3/plugin_place.h"

#include <string>
#include <vector>

namespace pendrel {

// What the status says when a choice could not be kept.
constexpr char kSettingsUnwrittenText[] = "The settings could not be written!";

enum class PlaceOverride { none, allSeparate, allInProcess };

// What PENDREL_SEPARATE_PROCESS says now (compared without regard to case).
PlaceOverride placeOverride();

struct PlaceChoice {
    PluginPlace place = PluginPlace::inProcess;
    bool forced = false;                          // the environment variable chose
    bool setting = false;                         // the settings name the class as separate
    SeparateReason reason = SeparateReason::user; // why, when `setting`
};

// The decision itself, from what the variable and the settings say.
PlaceChoice choosePlace(PlaceOverride override, const std::vector<ClassSetting>& entries,
                        const ClassKey& key);
// From the variable and the file, now.
PlaceChoice choosePlace(const ClassKey& key);

// The class as a load names it: the module as it resolves, and `className`,
// or the module's first class when that is null or empty.
ClassKey loadKey(const wchar_t* modulePath, const char* className);

// A class that crashed or hung in our process runs separately from now on.
// False when the settings could not be written.
bool recordSwitchOff(const ClassKey& key, const std::string& classId, bool hung);
// The user's choice for a class: separate, or back in our process (its entry,
// whatever the reason, goes). False when the settings could not be written.
bool setRunSeparately(const ClassKey& key, const std::string& classId, bool separate);

} // namespace pendrel
