// The plug-ins picked from the catalogue last, newest first, at most
// kRecentPlugins, kept in <cache folder>\recent.json beside the cache (so
// every effect and every program of the user shares them). A class is named
// by its id and module file; one no longer installed is simply not shown.
#pragma once

#include <string>
#include <vector>

namespace pendrel::catalogue {

constexpr size_t kRecentPlugins = 8;
constexpr wchar_t kRecentFileName[] = L"recent.json";

struct RecentPlugin {
    std::string classId;
    std::wstring module;
};

std::vector<RecentPlugin> readRecent(const std::wstring& cacheFolder);
// `picked` moves to the front (or comes in there); the oldest beyond the
// bound go. False when the file could not be written.
bool noteRecent(const std::wstring& cacheFolder, const RecentPlugin& picked);

} // namespace pendrel::catalogue
