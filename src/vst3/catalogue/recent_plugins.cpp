/*
 * Keeps the short list of picked plug-ins as a JSON file that is read and rewritten whole.
 * noteRecent builds the new list from the pick and what readRecent returns, so the file's order is
 * the list's order. A missing or unreadable file counts as an empty list, and the next pick writes
 * it anew.
 */
#include "vst3/catalogue/recent_plugins.h"

#include "base/utf.h"
#include "vst3/catalogue/catalogue_cache.h"
#include "vst3/catalogue/file_text.h"
#include "vst3/catalogue/json_text.h"
#include "vst3/module/class_id_text.h"

namespace pendrel::catalogue {

namespace {
constexpr size_t kRecentLimit = 1u << 20;

// One module can hold several classes and one class id can occur in several modules, so both must
// agree.
bool same(const RecentPlugin& a, const RecentPlugin& b) {
    return a.classId == b.classId && pathKey(a.module) == pathKey(b.module);
}
} // namespace

std::vector<RecentPlugin> readRecent(const std::wstring& cacheFolder) {
    std::vector<RecentPlugin> recent;
    std::string text;
    if (cacheFolder.empty() ||
        !readWholeFile(cacheFolder + L"\\" + kRecentFileName, text, kRecentLimit)) {
        return recent;
    }
    // Each step passes on an empty optional when the one before failed or the JSON has another
    // shape, so the one test of array covers them all.
    auto parsed = JSON::Document::parse(text);
    const JSON::Document* document = std::get_if<JSON::Document>(&parsed);
    const std::optional<JSON::Object> root = document ? document->asObject() : std::nullopt;
    const std::optional<JSON::Value> list = root ? member(*root, "recent") : std::nullopt;
    const std::optional<JSON::Array> array = list ? list->asArray() : std::nullopt;
    if (!array) {
        return recent;
    }
    for (const auto& element : *array) {
        const std::optional<JSON::Object> entry = element.value().asObject();
        const auto classId = entry ? textMember(*entry, "classId") : std::nullopt;
        const auto module = entry ? textMember(*entry, "module") : std::nullopt;
        RecentPlugin plugin;
        // An entry with a missing member or a bad id is skipped and the rest still count.
        if (classId && module && normalClassIdText(*classId, plugin.classId) &&
            recent.size() < kRecentPlugins) {
            plugin.module = wideFromUtf8(*module);
            recent.push_back(std::move(plugin));
        }
    }
    return recent;
}

bool noteRecent(const std::wstring& cacheFolder, const RecentPlugin& picked) {
    if (cacheFolder.empty() || !makeFolders(cacheFolder)) {
        return false;
    }
    // The pick goes in first and its old entry is left out below. With eight known, a new pick
    // keeps the first seven and drops the last; a pick already among them drops none. Its classId
    // must be in normalClassIdText's form, as those read back are, or the old entry is not
    // recognised.
    std::vector<RecentPlugin> recent{picked};
    for (RecentPlugin& known : readRecent(cacheFolder)) {
        if (!same(known, picked) && recent.size() < kRecentPlugins) {
            recent.push_back(std::move(known));
        }
    }
    std::string text = "{\"recent\":[";
    for (size_t i = 0; i < recent.size(); ++i) {
        text += i > 0 ? ",\n{\"classId\":" : "\n{\"classId\":";
        appendJsonString(text, recent[i].classId);
        text += ",\"module\":";
        appendJsonString(text, utf8FromWide(recent[i].module));
        text += '}';
    }
    text += "]}\n";
    return replaceFile(cacheFolder + L"\\" + kRecentFileName, text);
}

} // namespace pendrel::catalogue
