#include "vst3/catalogue/vst3_folders.h"

#include "vst3/catalogue/environment.h"

#include <windows.h>

#include <shlobj.h>

namespace pendrel::catalogue {

namespace {
std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

std::wstring withoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    return folder;
}

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void addOnce(std::vector<std::wstring>& folders, const std::wstring& folder) {
    if (folder.empty()) {
        return;
    }
    const std::wstring normal = withoutTrailingSeparator(folder);
    for (const std::wstring& known : folders) {
        if (CompareStringOrdinal(known.c_str(), -1, normal.c_str(), -1, TRUE) == CSTR_EQUAL) {
            return;
        }
    }
    folders.push_back(normal);
}

std::wstring under(const std::wstring& base, const wchar_t* rest) {
    return base.empty() ? base : base + rest;
}
} // namespace

std::vector<std::wstring> splitFolderList(const std::wstring& list) {
    std::vector<std::wstring> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) {
            end = list.size();
        }
        if (end > start) {
            folders.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

std::vector<std::wstring> vst3Folders() {
    std::vector<std::wstring> folders;
    for (const std::wstring& named : splitFolderList(environmentText(L"PENDREL_VST3_PATH"))) {
        addOnce(folders, named);
    }
    addOnce(folders, under(knownFolder(FOLDERID_LocalAppData), L"\\Programs\\Common\\VST3"));
    addOnce(folders, under(knownFolder(FOLDERID_ProgramFilesCommon), L"\\VST3"));
    addOnce(folders, under(programFolder(), L"\\VST3"));
    return folders;
}

} // namespace pendrel::catalogue
