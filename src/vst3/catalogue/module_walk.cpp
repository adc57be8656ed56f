/*
 * Walks the given roots depth first and gathers the modules below them, each with its file's size
 * and write time. findModules sends every root through one Walk, whose visited folders, seen files
 * and results carry over, so a folder met again under a later root adds nothing. folderAt sorts
 * what it meets into bundles, deeper folders and single files, and both kinds of module end in
 * add, which drops repeats. A folder that cannot be opened or listed contributes nothing and the
 * walk goes on.
 */
#include "vst3/catalogue/module_walk.h"

#include "base/kernel_handle.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <utility>

namespace pendrel::catalogue {

namespace {
const wchar_t kExtension[] = L".vst3";
const wchar_t kBundleBinaries[] = L"\\Contents\\x86_64-win\\";

// Case is ignored, and something must stand before the extension: "A.VST3" passes, a bare ".vst3"
// does not.
bool endsWithExtension(const std::wstring& name) {
    const size_t length = sizeof(kExtension) / sizeof(kExtension[0]) - 1;
    return name.size() > length && CompareStringOrdinal(name.c_str() + name.size() - length, -1,
                                                        kExtension, -1, TRUE) == CSTR_EQUAL;
}

// Windows hands out 64-bit values as two halves: high 1 and low 2 give 0x100000002. The cast comes
// before the shift because a DWORD has only 32 bits to shift in.
std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Size and time of what a path names, a link followed to its target.
bool fileFacts(const std::wstring& path, std::uint64_t& size, std::uint64_t& modified) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // The attributes describe the path itself, so they are final only when it is no link. Opening
    // the file without FILE_FLAG_OPEN_REPARSE_POINT, as below, follows the link instead.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        size = joined(data.nFileSizeHigh, data.nFileSizeLow);
        modified = joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
        return true;
    }
    // A link: what it points at decides.
    KernelHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) {
        return false;
    }
    size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    modified = joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    return true;
}

struct Entry {
    std::wstring name;
    WIN32_FIND_DATAW data;
};

// Collects a folder's entries completely and closes the search before the caller goes deeper, so
// no search handle stays open during the recursion. A folder that cannot be listed gives an empty
// list.
std::vector<Entry> entriesOf(const std::wstring& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({name, data});
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    // The order a file system lists in is not fixed, so the entries are sorted. Names that differ
    // only in case are ordered by their exact text, which keeps the result the same from run to
    // run.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE);
        return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a.name < b.name);
    });
    return entries;
}

class Walk {
public:
    void root(const std::wstring& folder) { folderAt(folder, 0); }
    std::vector<FoundModule> take() { return std::move(found); }

private:
    // The folder's identity on its volume: a link and its target, or two
    // names of one folder, are the same folder.
    bool firstVisit(const std::wstring& folder) {
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Links are followed, so
        // the identity read below is the target's.
        KernelHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle || !GetFileInformationByHandle(handle.get(), &info)) {
            return false;
        }
        const auto identity = std::make_pair(static_cast<std::uint64_t>(info.dwVolumeSerialNumber),
                                             joined(info.nFileIndexHigh, info.nFileIndexLow));
        // False for a folder already entered, which is what ends a loop of links.
        return visited.insert(identity).second;
    }

    void folderAt(const std::wstring& folder, int depth) {
        // The root has depth 0, so a folder at depth 16 is still listed and one at 17 is not. The
        // depth is tested first: a folder turned away for it is not marked as visited and can
        // still be entered by a shorter path.
        if (depth > kWalkDepth || !firstVisit(folder)) {
            return;
        }
        for (const Entry& entry : entriesOf(folder)) {
            const std::wstring path = folder + L"\\" + entry.name;
            const bool isFolder = (entry.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // The extension is tested before the descent, which keeps the walk out of bundles.
            if (isFolder && endsWithExtension(entry.name)) {
                bundleAt(path, entry.name);
            } else if (isFolder) {
                folderAt(path, depth + 1);
            } else if (endsWithExtension(entry.name)) {
                FoundModule module;
                module.file = path;
                // The search already delivered size and time, which saves a query per file. For a
                // link they would be the link's own, so fileFacts asks for the target's.
                if ((entry.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                    module.size = joined(entry.data.nFileSizeHigh, entry.data.nFileSizeLow);
                    module.modified = joined(entry.data.ftLastWriteTime.dwHighDateTime,
                                             entry.data.ftLastWriteTime.dwLowDateTime);
                } else if (!fileFacts(path, module.size, module.modified)) {
                    continue; // a link to nothing
                }
                add(std::move(module));
            }
        }
    }

    void bundleAt(const std::wstring& bundle, const std::wstring& name) {
        FoundModule module;
        module.bundle = bundle;
        // The module inside carries the folder's own name: X.vst3 leads to
        // X.vst3\Contents\x86_64-win\X.vst3.
        module.file = bundle + kBundleBinaries + name;
        // A bundle without this file is still listed, with present false and size and time left at
        // 0.
        module.present = fileFacts(module.file, module.size, module.modified);
        add(std::move(module));
    }

    // The upper-cased path is the key, so spellings that differ only in case count as one module
    // and the first found stays.
    void add(FoundModule module) {
        std::wstring key = module.file;
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
        if (seenFiles.insert(std::move(key)).second) {
            found.push_back(std::move(module));
        }
    }

    std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
    std::set<std::wstring> seenFiles;
    std::vector<FoundModule> found;
};
} // namespace

std::vector<FoundModule> findModules(const std::vector<std::wstring>& folders) {
    Walk walk;
    for (const std::wstring& folder : folders) {
        walk.root(folder);
    }
    return walk.take();
}

} // namespace pendrel::catalogue
