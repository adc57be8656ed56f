// Pendrel's settings file on disk: `settings.txt` in the user's roaming
// application-data folder (%APPDATA%\Pendrel), or in the folder the
// environment variable PENDREL_SETTINGS_DIR names (tests point it at a folder
// of their own). So a choice holds for every project and every host.
//
// Any thread but the audio thread. Several effects of one process, and
// several processes, may change it at once: each change is a read, a change
// and a write under one named mutex per folder, waited for a bounded time,
// and the write replaces the file in one step (a temporary file moved over
// it), so a reader, who takes no lock, sees the old file or the new one,
// never half of one.
#pragma once

#include "effect/settings/class_settings.h"

#include <functional>
#include <string>

namespace pendrel {

// The folder, without a trailing separator; empty when there is none.
std::wstring settingsFolder();

// What the file in `folder` says now. Never fails: a missing, unreadable,
// damaged or too large file reads as no entries (its kind says which).
SettingsText readSettings(const std::wstring& folder);
inline SettingsText readSettings() {
    return readSettings(settingsFolder());
}

// How long a change waits for another writer to finish.
constexpr unsigned long kSettingsLockMs = 2000;
// The name of the mutex that changes of the file in `folder` hold.
std::wstring settingsMutexName(const std::wstring& folder);

// Reads the file under the folder's mutex, lets `change` edit its entries and
// writes them back (the folder made when missing). False, with the file as it
// was, when the mutex did not come in time, the file is of another version
// (a newer Pendrel's, not ours to write over), or it could not be written.
bool updateSettings(const std::wstring& folder,
                    const std::function<void(std::vector<ClassSetting>&)>& change);
inline bool updateSettings(const std::function<void(std::vector<ClassSetting>&)>& change) {
    return updateSettings(settingsFolder(), change);
}

} // namespace pendrel
