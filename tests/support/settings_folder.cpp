#include "settings_folder.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace pendrel_test {

namespace {
const wchar_t kVariable[] = L"PENDREL_SETTINGS_DIR";

std::wstring freshFolder() {
    static std::atomic<unsigned> made{0};
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"pendrel-settings-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// What a test or an effect left in the folder (the file, a temporary one of
// a write cut short), then the folder.
void removeFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

struct ProgramFolder {
    ProgramFolder() : path(freshFolder()) { SetEnvironmentVariableW(kVariable, path.c_str()); }
    ~ProgramFolder() { removeFolder(path); }
    std::wstring path;
};

ProgramFolder& programFolder() {
    static ProgramFolder folder;
    return folder;
}
} // namespace

std::wstring programSettingsFolder() {
    return programFolder().path;
}

ScratchSettings::ScratchSettings() : path(freshFolder()) {
    programFolder();
    SetEnvironmentVariableW(kVariable, path.c_str());
}

ScratchSettings::~ScratchSettings() {
    SetEnvironmentVariableW(kVariable, programFolder().path.c_str());
    removeFolder(path);
}

} // namespace pendrel_test

// Made before main: the folder is set before any test makes an effect. The
// support library's link options keep this file in every test program.
extern "C" void PendrelTestSettingsFolder() {}
namespace {
const bool kFolderSet = !pendrel_test::programSettingsFolder().empty();
} // namespace
