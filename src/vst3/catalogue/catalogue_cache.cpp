/*
 * Keeps a list of module records in memory together with a map from each folded path to its place
 * in that list, and turns the whole to JSON text and back. Text is read in two stages: moduleFrom
 * checks each record by itself, and only when all have passed do they enter the list through put,
 * the one way in. The flag changed ties the memory to the file: put and keepOnly raise it, while a
 * successful read or save lowers it. Meant order of calls: load, then keepOnly, find and put as
 * needed, then save.
 */
#include "vst3/catalogue/catalogue_cache.h"

#include "base/utf.h"
#include "vst3/catalogue/class_json.h"
#include "vst3/catalogue/file_text.h"

#include <windows.h>

#include <unordered_set>

namespace pendrel::catalogue {

namespace {
const char kFormat[] = "pendrel-catalogue";
// Ten thousand modules of many classes fit many times over.
constexpr size_t kCacheLimit = 256u << 20;

// These words are part of the file format: stateFrom recognises a state by comparing with them, so
// changing one makes older files unreadable unless kCacheVersion changes too.
const char* stateName(ModuleState state) {
    switch (state) {
    case ModuleState::listed:
        return "listed";
    case ModuleState::failed:
        return "failed";
    case ModuleState::scanning:
        return "scanning";
    }
    return "listed";
}

bool stateFrom(const std::string& name, ModuleState& state) {
    // A new state has to be added to this list as well as to stateName, or its records would be
    // written but refused on reading.
    for (ModuleState known : {ModuleState::listed, ModuleState::failed, ModuleState::scanning}) {
        if (name == stateName(known)) {
            state = known;
            return true;
        }
    }
    return false;
}

// May leave module half filled when it returns false; read then drops the record and the whole
// text with it.
bool moduleFrom(const JSON::Object& object, CachedModule& module) {
    auto file = textMember(object, "path");
    auto size = integerMember(object, "size");
    auto modified = integerMember(object, "modified");
    auto state = textMember(object, "state");
    auto origin = textMember(object, "from");
    const std::optional<JSON::Value> classes = member(object, "classes");
    const std::optional<JSON::Array> list = classes ? classes->asArray() : std::nullopt;
    // The optionals are tested before they are dereferenced, so the order matters. Negative
    // numbers are refused because the casts below would make huge unsigned ones of them: -1 would
    // become 18446744073709551615.
    if (!file || !size || !modified || !state || !stateFrom(*state, module.state) || !origin ||
        (*origin != "moduleinfo" && *origin != "scan") || !list || *size < 0 || *modified < 0) {
        return false;
    }
    module.file = wideFromUtf8(*file);
    module.size = static_cast<std::uint64_t>(*size);
    module.modified = static_cast<std::uint64_t>(*modified);
    module.origin = *origin == "scan" ? Source::scan : Source::moduleinfo;
    // The reason is the one member that may be missing; it then reads as empty.
    module.reason = textMember(object, "reason").value_or("");
    for (const auto& element : *list) {
        const std::optional<JSON::Object> entry = element.value().asObject();
        ClassInfo info;
        if (!entry || !classFromJson(*entry, info)) {
            return false;
        }
        module.classes.push_back(std::move(info));
    }
    return true;
}
} // namespace

// Folds case only: "C:\a.vst3" and "C:\A.VST3" give one key, but two different spellings of a
// folder, such as a short and a long name, stay two keys.
std::wstring pathKey(const std::wstring& path) {
    std::wstring key = path;
    if (!key.empty()) {
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    }
    return key;
}

// An empty folder gives an empty path, which means no file at all: load then returns false, and so
// does save once there is something to write.
CatalogueCache::CatalogueCache(std::wstring folder)
    : path(folder.empty() ? folder : folder + L"\\" + kCacheFileName) {}

bool CatalogueCache::load() {
    std::string content;
    return !path.empty() && readWholeFile(path, content, kCacheLimit) && read(content);
}

// Forgets what was known before it parses, so a false return leaves the cache empty rather than
// holding old records.
bool CatalogueCache::read(const std::string& content) {
    modules.clear();
    byKey.clear();
    auto parsed = JSON::Document::parse(content);
    const JSON::Document* document = std::get_if<JSON::Document>(&parsed);
    const std::optional<JSON::Object> root = document ? document->asObject() : std::nullopt;
    if (!root || textMember(*root, "format") != std::optional<std::string>(kFormat) ||
        integerMember(*root, "version") != std::optional<std::int64_t>(kCacheVersion)) {
        return false;
    }
    const std::optional<JSON::Value> list = member(*root, "modules");
    const std::optional<JSON::Array> array = list ? list->asArray() : std::nullopt;
    if (!array) {
        return false;
    }
    // Records gather here first, so that one bad record near the end cannot leave the earlier ones
    // behind in the cache.
    std::vector<CachedModule> read;
    for (const auto& element : *array) {
        const std::optional<JSON::Object> object = element.value().asObject();
        CachedModule module;
        if (!object || !moduleFrom(*object, module)) {
            return false;
        }
        read.push_back(std::move(module));
    }
    for (CachedModule& module : read) {
        // If two records fold to the same key, the later one replaces the earlier.
        put(std::move(module));
    }
    // put has just raised the flag, but what is in memory now is what the text held.
    changed = false;
    return true;
}

// Size and time must both match exactly; a file with an older time counts as changed too. The
// pointer leads into modules, so it is good only until the next put, keepOnly or read.
const CachedModule* CatalogueCache::find(const FoundModule& module) const {
    const auto known = byKey.find(pathKey(module.file));
    if (known == byKey.end()) {
        return nullptr;
    }
    const CachedModule& cached = modules[known->second];
    return cached.size == module.size && cached.modified == module.modified ? &cached : nullptr;
}

void CatalogueCache::put(CachedModule module) {
    changed = true;
    std::wstring key = pathKey(module.file);
    const auto known = byKey.find(key);
    if (known != byKey.end()) {
        // Replacing in place and otherwise appending keeps every index in byKey right.
        modules[known->second] = std::move(module);
        return;
    }
    byKey.emplace(std::move(key), modules.size());
    modules.push_back(std::move(module));
}

void CatalogueCache::keepOnly(const std::vector<FoundModule>& found) {
    std::unordered_set<std::wstring> present;
    for (const FoundModule& module : found) {
        present.insert(pathKey(module.file));
    }
    std::vector<CachedModule> kept;
    for (CachedModule& module : modules) {
        // The key is taken before the record is moved from, as the move may empty its path.
        if (present.count(pathKey(module.file)) != 0) {
            kept.push_back(std::move(module));
        }
    }
    const bool removed = kept.size() != modules.size();
    // Dropping records shifts the ones behind them, so list and map are both built again through
    // put.
    modules.clear();
    byKey.clear();
    const bool before = changed;
    for (CachedModule& module : kept) {
        put(std::move(module));
    }
    // The puts above raised the flag even if nothing went. With three records and all three found
    // it returns to its earlier value; with two found it is true.
    changed = before || removed;
}

std::string CatalogueCache::text() const {
    std::string out = "{\"format\":\"";
    out += kFormat;
    out += "\",\"version\":" + std::to_string(kCacheVersion) + ",\"modules\":[";
    bool first = true;
    for (const CachedModule& module : modules) {
        out += first ? "\n{" : ",\n{";
        first = false;
        out += "\"path\":";
        appendJsonString(out, utf8FromWide(module.file));
        out += ",\"size\":" + std::to_string(module.size);
        out += ",\"modified\":" + std::to_string(module.modified);
        out += ",\"state\":\"";
        out += stateName(module.state);
        out += "\",\"from\":\"";
        out += module.origin == Source::scan ? "scan" : "moduleinfo";
        out += "\",\"reason\":";
        appendJsonString(out, module.reason);
        out += ",\"classes\":[";
        for (size_t i = 0; i < module.classes.size(); ++i) {
            out += i > 0 ? ",{" : "{";
            appendClassMembers(out, module.classes[i]);
            out += '}';
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

// A failed write leaves the flag raised, so the next call tries again.
bool CatalogueCache::save() {
    if (!changed) {
        return true;
    }
    if (path.empty() || !replaceFile(path, text())) {
        return false;
    }
    changed = false;
    return true;
}

} // namespace pendrel::catalogue
