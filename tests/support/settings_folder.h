// Every test program keeps Pendrel's settings in a folder of its own, made
// fresh when the program starts and removed when it ends (PENDREL_SETTINGS_DIR,
// inherited by the programs it starts): no test reads or writes the real
// profile's, and none sees what another left there. A test that needs a
// folder of its own makes one with ScratchSettings.
#pragma once

#include <string>

namespace pendrel_test {

// The folder this program's effects use now.
std::wstring programSettingsFolder();

// A fresh, empty folder for the settings while it lives: PENDREL_SETTINGS_DIR
// names it, and the program's folder again afterwards.
class ScratchSettings {
public:
    ScratchSettings();
    ~ScratchSettings();
    ScratchSettings(const ScratchSettings&) = delete;
    ScratchSettings& operator=(const ScratchSettings&) = delete;

    const std::wstring& folder() const { return path; }
    std::wstring file() const { return path + L"\\settings.txt"; }

private:
    std::wstring path;
};

} // namespace pendrel_test
