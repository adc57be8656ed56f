#include "fixture_tree.h"

#include "fixture_journal.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace pendrel::test {

namespace {
std::string unixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) {
        return {};
    }
    char* unix = toUnix(path.c_str());
    std::string text = unix != nullptr ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (isFolder && !isLink) {
                removeTree(path);
            } else if (!DeleteFileW(path.c_str())) {
                RemoveDirectoryW(path.c_str());
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

std::string quotedList(const std::string& separated) {
    std::string list;
    size_t start = 0;
    while (start <= separated.size() && !separated.empty()) {
        size_t end = separated.find('|', start);
        if (end == std::string::npos) {
            end = separated.size();
        }
        list += "\"" + separated.substr(start, end - start) + "\",\n";
        start = end + 1;
    }
    return list;
}
} // namespace

TempFolder::TempFolder(const wchar_t* tag) {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    root = std::wstring(temporary) + L"pendrel-" + tag + L"-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    CreateDirectoryW(root.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    removeTree(root);
}

std::wstring TempFolder::folder(const std::wstring& relative) const {
    std::wstring path = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = relative.size();
        }
        path += L"\\" + relative.substr(start, end - start);
        CreateDirectoryW(path.c_str(), nullptr);
        start = end + 1;
    }
    return path;
}

std::string moduleInfoJson(const std::string& factoryVendor,
                           const std::vector<InfoClass>& classes) {
    std::string text = "{\n  \"Name\": \"fixture\",\n  \"Version\": \"1.0.0\",\n"
                       "  \"Factory Info\": {\n    \"Vendor\": \"" +
                       factoryVendor +
                       "\",\n    \"URL\": \"\",\n    \"E-Mail\": \"\",\n"
                       "    \"Flags\": {\n      \"Unicode\": true,\n"
                       "      \"Classes Discardable\": false,\n"
                       "      \"Component Non Discardable\": false,\n    },\n  },\n"
                       "  \"Compatibility\": [\n  ],\n  \"Classes\": [\n";
    for (const InfoClass& entry : classes) {
        text += "    {\n      \"CID\": \"" + entry.cid + "\",\n      \"Category\": \"" +
                entry.category + "\",\n      \"Name\": \"" + entry.name +
                "\",\n      \"Vendor\": \"" + entry.vendor +
                "\",\n      \"Version\": \"1.2.3\",\n      \"SDKVersion\": \"VST 3.7.9\",\n"
                "      \"Sub Categories\": [\n" +
                quotedList(entry.subCategories) +
                "      ],\n      \"Class Flags\": 0,\n      \"Cardinality\": 2147483647,\n"
                "      \"Snapshots\": [\n      ],\n    },\n";
    }
    text += "  ],\n}\n";
    return text;
}

bool writeText(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    return whole;
}

bool copyFixture(const char* fixture, const std::wstring& file) {
    return CopyFileW(pendrel_test::fixturePath(fixture).c_str(), file.c_str(), FALSE) != FALSE;
}

std::wstring makeBundle(const std::wstring& parent, const std::wstring& name, const char* fixture) {
    const std::wstring bundle = parent + L"\\" + name + L".vst3";
    CreateDirectoryW(bundle.c_str(), nullptr);
    CreateDirectoryW((bundle + L"\\Contents").c_str(), nullptr);
    CreateDirectoryW((bundle + L"\\Contents\\Resources").c_str(), nullptr);
    if (fixture != nullptr) {
        CreateDirectoryW((bundle + L"\\Contents\\x86_64-win").c_str(), nullptr);
        copyFixture(fixture, bundle + L"\\Contents\\x86_64-win\\" + name + L".vst3");
    }
    return bundle;
}

bool linkFolder(const std::wstring& link, const std::wstring& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY |
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        exists(link)) {
        return true;
    }
    const std::string from = unixPath(target);
    const std::string to = unixPath(link);
    if (from.empty() || to.empty()) {
        return false;
    }
    std::wstring commandLine = L"ln -s \"" + std::wstring(from.begin(), from.end()) + L"\" \"" +
                               std::wstring(to.begin(), to.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(L"Z:\\bin\\ln", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Wine does not wait for a Unix program: the link shows when it is made.
    for (int polls = 0; polls < 500 && !exists(link); ++polls) {
        Sleep(10);
    }
    return exists(link);
}

bool touch(const std::wstring& file) {
    HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILETIME written{};
    bool ok = GetFileTime(handle, nullptr, nullptr, &written) != FALSE;
    ULARGE_INTEGER later{};
    later.LowPart = written.dwLowDateTime;
    later.HighPart = written.dwHighDateTime;
    later.QuadPart += 60ull * 10000000ull;
    written.dwLowDateTime = later.LowPart;
    written.dwHighDateTime = later.HighPart;
    ok = ok && SetFileTime(handle, nullptr, nullptr, &written) != FALSE;
    CloseHandle(handle);
    return ok;
}

std::wstring fileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace pendrel::test
