#include "vst3/module/module_path.h"

#include <windows.h>

#include <cwctype>

namespace pendrel {

namespace {
bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool endsWithVst3(const std::wstring& name) {
    const wchar_t suffix[] = L".vst3";
    const size_t length = sizeof(suffix) / sizeof(suffix[0]) - 1;
    if (name.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::towlower(name[name.size() - length + i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}
} // namespace

std::wstring resolveModulePath(const wchar_t* path) {
    if (path == nullptr) {
        return std::wstring();
    }
    std::wstring given(path);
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
    const bool drive = std::iswalpha(path[0]) && path[1] == L':' && isSeparator(path[2]);
    const bool unc = isSeparator(path[0]) && isSeparator(path[1]);
    return drive || unc;
}

} // namespace pendrel
