// What earlier listings found, kept in <cache folder>\catalogue.json: per
// module file its path, size and modification time, and what it gave (its
// classes, or why it failed, or that a scan of it began and never ended). A
// module whose file is unchanged is not read or scanned again.
//
// The file names its format and version; one of another version (or one that
// does not parse) is ignored, and the next save replaces it. It is written
// whole and moved into place (replaceFile), so a crash mid-scan loses at most
// the result under way, and two processes listing at once each leave a whole
// file. One owner, one thread.
#pragma once

#include "vst3/catalogue/catalogue.h"
#include "vst3/catalogue/module_walk.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pendrel::catalogue {

constexpr int kCacheVersion = 1;
constexpr wchar_t kCacheFileName[] = L"catalogue.json";

enum class ModuleState {
    listed,   // `classes` (maybe none)
    failed,   // `reason`
    scanning, // marked before its scan; a mark left behind means the scan never ended
};

struct CachedModule {
    std::wstring file;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    ModuleState state = ModuleState::listed;
    Source origin = Source::moduleinfo; // moduleinfo or scan
    std::vector<ClassInfo> classes;
    std::string reason;
};

class CatalogueCache {
public:
    explicit CatalogueCache(std::wstring folder);

    const std::wstring& file() const { return path; }
    // Reads the file; false (and nothing known) when there is none, or it is
    // of another version, or broken.
    bool load();
    // What is known of `module` while its file is as it was then.
    const CachedModule* find(const FoundModule& module) const;
    void put(CachedModule module);
    // Forgets every module not in `found` (uninstalled).
    void keepOnly(const std::vector<FoundModule>& found);
    // Writes the file when anything changed since it was read or written.
    bool save();

    // The file's text for what is known; and what a text holds (false when it
    // is of another version or broken). For tests.
    std::string text() const;
    bool read(const std::string& text);

private:
    std::wstring path;
    std::vector<CachedModule> modules;
    std::unordered_map<std::wstring, size_t> byKey; // folded path -> index in modules
    bool changed = false;
};

// A module's key: its path in upper case, as Windows compares names.
std::wstring pathKey(const std::wstring& path);

} // namespace pendrel::catalogue
