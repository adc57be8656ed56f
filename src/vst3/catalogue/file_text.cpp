/*
 * Reads and writes files whole through the Windows API, reporting failure only as false.
 * replaceFile writes a temporary file in the same folder, closes it and then renames it over the
 * target, so the target is never open for writing here.
 */
#include "vst3/catalogue/file_text.h"

#include "base/kernel_handle.h"

#include <windows.h>

#include <atomic>

namespace pendrel::catalogue {

namespace {
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceRetryMs = 10;
std::atomic<unsigned> tempCount{0};

bool writeAll(HANDLE file, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // WriteFile takes a 32-bit count, so long text goes in pieces of at most 256 MiB: 600 MiB
        // is written as 256, 256 and 88.
        const DWORD piece =
            static_cast<DWORD>(text.size() - done < 0x10000000u ? text.size() - done : 0x10000000u);
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, piece, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}
} // namespace

// An empty file is a success with empty text. After a failed read, text may hold part of the
// content followed by zeros, so callers must go by the result.
bool readWholeFile(const std::wstring& path, std::string& text, size_t limit) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > limit) {
        return false;
    }
    text.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < text.size()) {
        DWORD read = 0;
        // Reading nothing before the expected size means the file shrank meanwhile; that counts as
        // a failure.
        if (!ReadFile(file.get(), &text[done], static_cast<DWORD>(text.size() - done), &read,
                      nullptr) ||
            read == 0) {
            return false;
        }
        done += read;
    }
    return true;
}

bool replaceFile(const std::wstring& path, const std::string& text) {
    // Process id and counter together keep apart the temporary files of two processes and of two
    // threads in one.
    const std::wstring temporary = path + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(tempCount.fetch_add(1));
    {
        KernelHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        if (!writeAll(file.get(), text) || !FlushFileBuffers(file.get())) {
            // Closed first, for the same reason: an open file that shares nothing cannot be
            // deleted.
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    // A file another process has open (reading it, or an indexer) cannot be
    // replaced until it lets go, which such a reader does within moments.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        // Other errors will not pass by waiting. At most 101 moves are tried with 100 pauses of 10
        // ms between them, about a second.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            attempt >= kReplaceAttempts) {
            DeleteFileW(temporary.c_str());
            return false;
        }
        Sleep(kReplaceRetryMs);
    }
}

bool makeFolders(const std::wstring& folder) {
    if (folder.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const size_t slash = folder.find_last_of(L"\\/");
    // Stops at the drive: "C:\a\b" has its last slash at 4 and goes on to "C:\a", whose slash at 2
    // ends the recursion. A failure above is not looked at, since creating this folder then fails
    // too.
    if (slash != std::wstring::npos && slash > 2) {
        makeFolders(folder.substr(0, slash));
    }
    // Another process may have made the folder since the check above; that is as good as making
    // it.
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace pendrel::catalogue
