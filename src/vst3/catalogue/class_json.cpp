/*
 * Writes a class description as JSON members and reads it back with every member required. Both
 * directions must agree on the member names and on the two words for the kind, as the cache
 * refuses its whole file when one class does not read.
 */
#include "vst3/catalogue/class_json.h"

#include "vst3/module/class_id_text.h"

namespace pendrel::catalogue {

namespace {
void appendMember(std::string& out, const char* name, const std::string& text) {
    appendJsonString(out, name);
    out += ':';
    appendJsonString(out, text);
}
} // namespace

// Begins and ends without a comma, so a caller adding members of its own has to put the comma
// between.
void appendClassMembers(std::string& out, const ClassInfo& info) {
    appendMember(out, "name", info.name);
    out += ',';
    appendMember(out, "vendor", info.vendor);
    out += ',';
    appendMember(out, "category", info.category);
    out += ",\"subCategories\":[";
    for (size_t i = 0; i < info.subCategories.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendJsonString(out, info.subCategories[i]);
    }
    out += "],";
    appendMember(out, "version", info.version);
    out += ',';
    appendMember(out, "classId", info.classId);
    out += ',';
    appendMember(out, "kind", info.instrument ? "instrument" : "effect");
}

bool classFromJson(const JSON::Object& object, ClassInfo& info) {
    auto name = textMember(object, "name");
    auto vendor = textMember(object, "vendor");
    auto category = textMember(object, "category");
    auto subCategories = textsMember(object, "subCategories");
    auto version = textMember(object, "version");
    auto classId = textMember(object, "classId");
    auto kind = textMember(object, "kind");
    // The tests for presence come first, since the later ones dereference. The class id is checked
    // last and goes straight into info; the other fields are filled only once everything has
    // passed.
    if (!name || !vendor || !category || !subCategories || !version || !classId || !kind ||
        (*kind != "effect" && *kind != "instrument") ||
        !normalClassIdText(*classId, info.classId)) {
        return false;
    }
    info.name = std::move(*name);
    info.vendor = std::move(*vendor);
    info.category = std::move(*category);
    info.subCategories = std::move(*subCategories);
    info.version = std::move(*version);
    info.instrument = *kind == "instrument";
    return true;
}

} // namespace pendrel::catalogue
