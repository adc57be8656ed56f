/*
 * Moves whole files between disk and memory with one read or write, resolves paths, and converts
 * between UTF-16 and UTF-8. The read and write functions return false on failure and fill `error`
 * through lastErrorText, which words a Windows error code by way of toUtf8. Each closes its own
 * handle before returning, so no state is shared between calls. The path helpers report no errors:
 * fullPath and bundleBinary hand back their input when there is nothing better to give.
 */
#include "formats/file_io.h"

#include <windows.h>

namespace host {

std::string lastErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves %1 marks alone, as
    // no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    // System messages end in a full stop and a line break; without them the text fits inside a
    // longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    return toUtf8(text);
}

bool readWholeFile(const std::wstring& path, std::vector<unsigned char>& bytes,
                   std::string& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != 0;
    // ReadFile takes a 32-bit count, so the cap of 2147483647 bytes keeps the cast below from
    // losing bits.
    if (ok && size.QuadPart > 0x7fffffff) {
        error = "file larger than 2 GiB";
        CloseHandle(file);
        return false;
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // An empty file succeeds without a read; a short read counts as failure.
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != 0 &&
              read == bytes.size());
    }
    if (!ok) {
        error = lastErrorText(GetLastError());
    }
    CloseHandle(file);
    return ok;
}

bool writeWholeFile(const std::wstring& path, const void* data, size_t size, std::string& error) {
    // CREATE_ALWAYS empties an existing file at once, so a write that fails later has already lost
    // the old contents.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool ok =
        size == 0 || (WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) != 0 &&
                      written == size);
    if (!ok) {
        error = lastErrorText(GetLastError());
    }
    CloseHandle(file);
    return ok;
}

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring fullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    // On success the length leaves out the terminator; a buffer too small gives the size needed
    // instead, which is why a length at or above the capacity is refused.
    if (length == 0 || length >= MAX_PATH * 4) {
        return path;
    }
    return std::wstring(buffer, length);
}

std::wstring bundleBinary(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return path;
    }
    std::wstring folder = path;
    // A trailing separator would leave an empty name after the last slash. The size check keeps a
    // lone separator.
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    const size_t slash = folder.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    // The suffix matches in any case and is put back in lower case: C:\P\Gain.VST3 leads to
    // C:\P\Gain.VST3\Contents\x86_64-win\Gain.vst3.
    if (name.size() > 5 && _wcsicmp(name.c_str() + name.size() - 5, L".vst3") == 0) {
        name.resize(name.size() - 5);
    }
    return folder + L"\\Contents\\x86_64-win\\" + name + L".vst3";
}

std::wstring directoryOfExecutable() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    std::wstring path(buffer, length);
    const size_t slash = path.find_last_of(L"\\/");
    // The result has no trailing separator, so callers add one before a file name.
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    // The first call only measures. Passing the length explicitly keeps a terminator out of the
    // count.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size,
                        nullptr, nullptr);
    return result;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

} // namespace host
