#include "effect/settings/settings_file.h"

#include "base/kernel_handle.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace pendrel {

namespace {
const wchar_t kFolderVariable[] = L"PENDREL_SETTINGS_DIR";
const wchar_t kOwnFolder[] = L"\\Pendrel";
const wchar_t kFileName[] = L"\\settings.txt";
constexpr DWORD kVariableUnits = 32768; // the most an environment variable holds
// A reader that has the file open holds up its replacement while it reads.
// Readers come and go quickly, but several in a row (other effects loading)
// can keep it open most of the time: the move is tried again for up to 2 s,
// as long as a writer waits for another's lock.
constexpr int kMoveTries = 200;
constexpr DWORD kMoveRetryMs = 10;

std::wstring withoutTrailingSeparators(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    return folder;
}

std::wstring filePath(const std::wstring& folder) {
    return folder + kFileName;
}

} // namespace

// One mutex per folder, named after it as Windows compares file names.
std::wstring settingsMutexName(const std::wstring& folder) {
    std::wstring lower = folder;
    if (!lower.empty()) {
        CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
    }
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (wchar_t c : lower) {
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"Local\\Pendrel.Settings.%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

namespace {
// Holds the folder's mutex for a change; a writer that ended while holding it
// left the file whole (it is replaced in one step), so an abandoned mutex is
// taken as it is.
class SettingsLock {
public:
    explicit SettingsLock(const std::wstring& folder)
        : mutex(CreateMutexW(nullptr, FALSE, settingsMutexName(folder).c_str())) {
        if (mutex) {
            const DWORD waited = WaitForSingleObject(mutex.get(), kSettingsLockMs);
            held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~SettingsLock() {
        if (held) {
            ReleaseMutex(mutex.get());
        }
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    bool owned() const { return held; }

private:
    KernelHandle mutex;
    bool held = false;
};

// The file's bytes, or `tooLarge` without reading them.
bool readBytes(const std::wstring& path, std::string& bytes, bool& tooLarge) {
    tooLarge = false;
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > kSettingsFileBytes) {
        tooLarge = true;
        return true;
    }
    // One byte more than the bound: a file that grew meanwhile shows as too large.
    bytes.assign(kSettingsFileBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), &bytes[got], static_cast<DWORD>(bytes.size() - got), &read,
                      nullptr)) {
            return false;
        }
        if (read == 0) {
            break;
        }
        got += read;
    }
    bytes.resize(got);
    tooLarge = got > kSettingsFileBytes;
    return true;
}

bool writeWhole(const std::wstring& path, const std::string& text) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file.get());
}

// The new text beside the file, then moved over it.
bool replaceFile(const std::wstring& folder, const std::string& text) {
    const std::wstring target = filePath(folder);
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                   std::to_wstring(GetCurrentThreadId()) + L".tmp";
    if (!writeWhole(temporary, text)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    for (int tries = 0; tries < kMoveTries; ++tries) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(kMoveRetryMs);
    }
    DeleteFileW(temporary.c_str());
    return false;
}
} // namespace

std::wstring settingsFolder() {
    std::wstring given(kVariableUnits, L'\0');
    const DWORD units = GetEnvironmentVariableW(kFolderVariable, &given[0], kVariableUnits);
    if (units > 0 && units < kVariableUnits) {
        given.resize(units);
        return withoutTrailingSeparators(given);
    }
    PWSTR roaming = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) &&
        roaming != nullptr) {
        folder = withoutTrailingSeparators(roaming) + kOwnFolder;
    }
    CoTaskMemFree(roaming);
    return folder;
}

SettingsText readSettings(const std::wstring& folder) {
    SettingsText read;
    if (folder.empty()) {
        return read;
    }
    std::string bytes;
    bool tooLarge = false;
    if (!readBytes(filePath(folder), bytes, tooLarge)) {
        return read;
    }
    if (tooLarge) {
        read.kind = SettingsText::Kind::damaged;
        return read;
    }
    return parseSettings(bytes);
}

bool updateSettings(const std::wstring& folder,
                    const std::function<void(std::vector<ClassSetting>&)>& change) {
    if (folder.empty()) {
        return false;
    }
    // Made first: the mutex guards the file, not the folder.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    SettingsLock lock(folder);
    if (!lock.owned()) {
        return false;
    }
    SettingsText now = readSettings(folder);
    if (now.kind == SettingsText::Kind::otherVersion) {
        return false;
    }
    change(now.entries);
    return replaceFile(folder, formatSettings(now.entries));
}

} // namespace pendrel
