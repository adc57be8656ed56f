/*
 * Swaps finished output into place and tells whether two paths reach one file. The order is
 * prepare, writing through temporaryPath, closing, then commit; the destructor deletes the
 * temporary file if commit was not reached or failed.
 */
#include "formats/replaced_file.h"

#include "formats/file_io.h"

#include <windows.h>

namespace host {

namespace {

std::wstring folderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

bool identityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks only for attributes and sharing is fully open, so a file in use elsewhere can
    // still be identified. BACKUP_SEMANTICS lets folders open too.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

} // namespace

ReplacedFile::~ReplacedFile() {
    if (!committed && !temporary.empty()) {
        DeleteFileW(temporary.c_str());
    }
}

bool ReplacedFile::prepare(std::string& error) {
    wchar_t name[MAX_PATH] = {};
    const std::wstring folder = folderOf(fullPath(finalPath));
    // The 0 makes the system choose an unused name and create the file, which reserves it.
    if (GetTempFileNameW(folder.c_str(), L"phs", 0, name) == 0) {
        error = lastErrorText(GetLastError());
        return false;
    }
    temporary = name;
    return true;
}

bool ReplacedFile::commit(std::string& error) {
    if (MoveFileExW(temporary.c_str(), finalPath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = lastErrorText(GetLastError());
        return false;
    }
    committed = true;
    return true;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    const std::wstring fullA = fullPath(a), fullB = fullPath(b);
    // Comparing the text first also covers files that do not exist yet.
    if (CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                             static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return identityOf(a, infoA) && identityOf(b, infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
}

} // namespace host
