/*
 * Turns a list of plug-in class settings into tab-separated text and back, and finds, merges and
 * removes entries of such a list. Reading checks the header line first, then splits, unescapes and
 * validates one entry per line, skipping lines that do not parse. Writing emits the same six
 * fields in the same order and leaves out what reading would skip, so the two sides must change
 * together. Reading, lookup, merging and removal share one rule for when two keys mean the same
 * class. No state is held here: the functions work on what the caller passes.
 */
#include "effect/settings/class_settings.h"

#include "base/utf.h"

#include <windows.h>

#include <cstring>

namespace pendrel {

namespace {
const char kMagic[] = "pendrel-settings ";
const char kComment[] = "# Pendrel: the plug-in classes that run in a separate process. "
                        "class id, place, why, first|named, module, class name; tab-separated.";
const char kSeparate[] = "separate";
const char kFirst[] = "first";
const char kNamed[] = "named";
constexpr size_t kClassIdDigits = 32;

const char* reasonWord(SeparateReason reason) {
    switch (reason) {
    case SeparateReason::crashed:
        return "crashed";
    case SeparateReason::hung:
        return "hung";
    case SeparateReason::user:
        break;
    }
    return "user";
}

// Compares against reasonWord, so each word is spelt in one place; a new reason must also join the
// list below or its lines are refused on reading. An unknown word leaves `reason` untouched.
bool reasonFromWord(const std::string& word, SeparateReason& reason) {
    for (SeparateReason known :
         {SeparateReason::user, SeparateReason::crashed, SeparateReason::hung}) {
        if (word == reasonWord(known)) {
            reason = known;
            return true;
        }
    }
    return false;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Valid only for a character isHex accepts. Setting bit 0x20 folds upper case to lower: 'B' (0x42)
// becomes 'b' (0x62), giving 11.
int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Tabs and line ends separate fields and lines: they, every other control
// byte and the escape itself are written as %XX.
std::string escaped(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // A plain char may be signed: without the cast, UTF-8 bytes from 0x80 up could be
        // negative, pass for control bytes and index kDigits out of range. They are written as
        // they are.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// On false, `out` holds whatever was decoded before the bad escape.
bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2
        // refuses it before text[i + 2] is read.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
            return false;
        }
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        // Steps over the digits, so decoded text is not decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
    }
    return true;
}

// Empty fields are kept and n tabs give n + 1 fields, so "a", two tabs and "b" make three.
// parseEntry relies on this for its exact count, as a class name may be empty.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) {
            return parts;
        }
        start = tab + 1;
    }
}

bool validClassId(const std::string& id) {
    if (id.size() != kClassIdDigits) {
        return false;
    }
    for (char c : id) {
        if (!isHex(c)) {
            return false;
        }
    }
    return true;
}

// One entry line; false for anything that is not exactly one.
bool parseEntry(const std::string& line, ClassSetting& setting) {
    const std::vector<std::string> parts = fields(line);
    // The count comes first because the other tests index into `parts`. A refused line may leave
    // `setting` partly filled; the caller must drop it.
    if (parts.size() != 6 || parts[1] != kSeparate || !reasonFromWord(parts[2], setting.reason) ||
        (parts[3] != kFirst && parts[3] != kNamed)) {
        return false;
    }
    if (parts[0] != "-" && !validClassId(parts[0])) {
        return false;
    }
    setting.classId = parts[0] == "-" ? std::string() : parts[0];
    setting.key.first = parts[3] == kFirst;
    std::string module;
    // The escape "%00" decodes to a NUL, so the search for one has to follow unescaping.
    if (!unescaped(parts[4], module) || !unescaped(parts[5], setting.key.name) || module.empty() ||
        module.find('\0') != std::string::npos ||
        setting.key.name.find('\0') != std::string::npos) {
        return false;
    }
    // A class known by neither name nor place is no class.
    if (setting.key.name.empty() && !setting.key.first) {
        return false;
    }
    setting.key.module = wideFromUtf8(module);
    return true;
}

bool sameModule(const std::wstring& a, const std::wstring& b) {
    // Ignores case but compares only the text: two different spellings of a path to one file are
    // two modules. An empty module matches nothing, not even another empty one.
    return !a.empty() && !b.empty() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
} // namespace

SettingsText parseSettings(const std::string& text) {
    SettingsText read;
    // Stays the answer for an empty text, one with only comments, or one that is too large; only a
    // matching header changes it to ours.
    read.kind = SettingsText::Kind::damaged;
    if (text.size() > kSettingsFileBytes) {
        return read;
    }
    bool headed = false;
    size_t start = 0;
    while (start < text.size() && read.entries.size() < kSettingsEntries) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#' || line.size() > kSettingsLineBytes) {
            continue;
        }
        if (!headed) {
            // The first line that says something says what the file is.
            if (line.compare(0, std::strlen(kMagic), kMagic) != 0) {
                return read;
            }
            if (line != kMagic + std::to_string(kSettingsVersion)) {
                read.kind = SettingsText::Kind::otherVersion;
                return read;
            }
            headed = true;
            read.kind = SettingsText::Kind::ours;
            continue;
        }
        ClassSetting setting;
        // Of several lines for the same class the first wins, which keeps the newest, since
        // putSetting puts its entry in front.
        if (parseEntry(line, setting) && findSetting(read.entries, setting.key) == nullptr) {
            read.entries.push_back(std::move(setting));
        }
    }
    return read;
}

std::string formatSettings(const std::vector<ClassSetting>& entries) {
    std::string text = std::string(kMagic) + std::to_string(kSettingsVersion) + "\n";
    text += kComment;
    text += '\n';
    size_t written = 0;
    for (const ClassSetting& setting : entries) {
        // Counts lines written, not entries seen, so a skipped entry does not use up room.
        if (written == kSettingsEntries) {
            break;
        }
        std::string line =
            (validClassId(setting.classId) ? setting.classId : "-") + "\t" + kSeparate + "\t" +
            reasonWord(setting.reason) + "\t" + (setting.key.first ? kFirst : kNamed) + "\t" +
            escaped(utf8FromWide(setting.key.module)) + "\t" + escaped(setting.key.name);
        // A line the reader would skip is not written (a path of thousands of
        // characters is no module a load takes).
        if (line.size() > kSettingsLineBytes || setting.key.module.empty() ||
            (setting.key.name.empty() && !setting.key.first)) {
            continue;
        }
        text += line;
        text += '\n';
        ++written;
    }
    return text;
}

// Two keys of one module match by equal names or by both being the first class, so a first class
// is still found after its name changes. With no name asked for, only the second way counts.
bool isClass(const ClassKey& stored, const ClassKey& asked) {
    if (!sameModule(stored.module, asked.module)) {
        return false;
    }
    if (asked.name.empty()) {
        return asked.first && stored.first;
    }
    return stored.name == asked.name || (asked.first && stored.first);
}

// The pointer leads into `entries` and is good only until that vector changes.
const ClassSetting* findSetting(const std::vector<ClassSetting>& entries, const ClassKey& asked) {
    for (const ClassSetting& setting : entries) {
        if (isClass(setting.key, asked)) {
            return &setting;
        }
    }
    return nullptr;
}

// One new key can match several entries: {A, first} matches both {A, not first} and {no name,
// first}, and all are folded into one. The new reason stands; a missing name or class id is filled
// from the first match that has one.
void putSetting(std::vector<ClassSetting>& entries, const ClassSetting& setting) {
    ClassSetting merged = setting;
    std::vector<ClassSetting> kept;
    kept.reserve(entries.size() + 1);
    // Holds the front place for the merged entry, which is complete only after the loop.
    kept.push_back(ClassSetting{});
    for (ClassSetting& entry : entries) {
        if (!isClass(entry.key, setting.key) && !isClass(setting.key, entry.key)) {
            kept.push_back(std::move(entry));
            continue;
        }
        merged.key.first = merged.key.first || entry.key.first;
        if (merged.key.name.empty()) {
            merged.key.name = entry.key.name;
        }
        if (merged.classId.empty()) {
            merged.classId = entry.classId;
        }
    }
    kept.front() = std::move(merged);
    if (kept.size() > kSettingsEntries) {
        // Cuts from the back, where the entries put longest ago have moved.
        kept.resize(kSettingsEntries);
    }
    entries.swap(kept);
}

// Removes every match, not just the first, and keeps the order of the rest.
void dropSetting(std::vector<ClassSetting>& entries, const ClassKey& key) {
    std::vector<ClassSetting> kept;
    for (ClassSetting& entry : entries) {
        if (!isClass(entry.key, key) && !isClass(key, entry.key)) {
            kept.push_back(std::move(entry));
        }
    }
    entries.swap(kept);
}

} // namespace pendrel
