#include "vst3/module/module_path.h"

#include <windows.h>

#include <cwctype>

namespace pendrel {

namespace {
bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool isDrivePath(const wchar_t* path) {
    return std::iswalpha(path[0]) && path[1] == L':' && isSeparator(path[2]);
}

bool isUncPath(const wchar_t* path) {
    return isSeparator(path[0]) && isSeparator(path[1]);
}

bool startsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix != L'\0'; ++text, ++prefix) {
        if (std::towlower(*text) != std::towlower(*prefix)) {
            return false;
        }
    }
    return true;
}

bool endsWithVst3(const std::wstring& name) {
    const wchar_t suffix[] = L".vst3";
    const size_t length = sizeof(suffix) / sizeof(suffix[0]) - 1;
    return name.size() >= length && startsWithNoCase(name.c_str() + name.size() - length, suffix);
}

// Where the part of the path that names the file starts: after the drive's
// colon, or after the prefix of a long path and its drive.
size_t fileNameStart(const wchar_t* path) {
    size_t at = 0;
    if (startsWithNoCase(path, L"\\\\?\\")) {
        at = 4;
    }
    return isDrivePath(path + at) ? at + 2 : at;
}
} // namespace

std::wstring resolveModulePath(const wchar_t* path) {
    if (path == nullptr) {
        return std::wstring();
    }
    std::wstring given(path);
    // A relative folder would be looked up in the current folder: no.
    if (!isAbsolutePath(path)) {
        return given;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return given;
    }
    std::wstring folder = given;
    while (folder.size() > 1 && isSeparator(folder.back())) {
        folder.pop_back();
    }
    size_t start = folder.size();
    while (start > 0 && !isSeparator(folder[start - 1])) {
        --start;
    }
    std::wstring name = folder.substr(start);
    if (endsWithVst3(name)) {
        name.resize(name.size() - 5);
    }
    return folder + L"\\Contents\\x86_64-win\\" + name + L".vst3";
}

bool isAbsolutePath(const wchar_t* path) {
    if (path == nullptr) {
        return false;
    }
    if (isUncPath(path) && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3])) {
        // \\?\ and \\.\ with any separators: a long path or a device.
        const wchar_t* rest = path + 4;
        return path[2] == L'?' && path[0] == L'\\' && path[1] == L'\\' && path[3] == L'\\' &&
               (isDrivePath(rest) || (startsWithNoCase(rest, L"UNC\\") && rest[4] != L'\0'));
    }
    return isDrivePath(path) || isUncPath(path);
}

bool isLoadableModulePath(const wchar_t* path) {
    if (!isAbsolutePath(path)) {
        return false;
    }
    const std::wstring given(path);
    if (given.find(L':', fileNameStart(path)) != std::wstring::npos) {
        return false;
    }
    return endsWithVst3(given);
}

} // namespace pendrel
