// Which plug-in classes run in a separate process, and why: the entries of
// Pendrel's settings file and their text. The file is small, versioned text,
// one line per class, that a person can read and that the effect reads as
// input from anywhere: every line is checked, a line that does not parse is
// skipped, and a file of another kind or version is not ours to read.
//
//     pendrel-settings 1
//     <class id>\tseparate\t<user|crashed|hung>\t<first|named>\t<module>\t<class name>
//
// A class is known before it loads only by its module and the name a load asks
// for (a chunk's name field, a pick in the class menu), or by no name at all:
// then the module's first effect class loads. So that is the key: the module
// (as a load resolves it) and the class name, or "first" for a load that names
// none. The class id is written beside it once a load has read it (32 hex
// digits, or "-" while unknown), for a reader of the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pendrel {

// Why a class runs separately.
enum class SeparateReason { user, crashed, hung };

// A plug-in class as a load names it.
struct ClassKey {
    std::wstring module; // the module file, as resolveModulePath gives it
    std::string name;    // the class name (UTF-8); empty when not known
    bool first = false;  // loaded as its module's first effect class, no name asked
};

struct ClassSetting {
    ClassKey key;
    std::string classId; // 32 hex digits, or empty while unknown
    SeparateReason reason = SeparateReason::user;
};

// Bounds of what is read: a larger file is ignored whole; entries past the
// last are ignored, lines longer than a line's bound skipped.
constexpr size_t kSettingsFileBytes = 1u << 20;
constexpr size_t kSettingsEntries = 1000;
constexpr size_t kSettingsLineBytes = 4096;
constexpr int kSettingsVersion = 1;

struct SettingsText {
    enum class Kind {
        absent,       // no file
        ours,         // this version: `entries` holds what it says
        otherVersion, // ours, of another version: neither read nor written over
        damaged,      // not ours, or too large: ignored, and replaced when written
    } kind = Kind::absent;
    std::vector<ClassSetting> entries; // most recent first
};

SettingsText parseSettings(const std::string& text);
std::string formatSettings(const std::vector<ClassSetting>& entries);

// Whether `stored` is the class a load of `asked` makes: the same module (as
// Windows compares file names) and the same name, or, for a load that names
// no class, the entry recorded for the module's first effect class.
bool isClass(const ClassKey& stored, const ClassKey& asked);
const ClassSetting* findSetting(const std::vector<ClassSetting>& entries, const ClassKey& asked);

// Puts `setting` first, in place of every entry of the same class (merged: a
// name or class id it lacks is taken from them, and whether it is the
// module's first class); at most kSettingsEntries stay.
void putSetting(std::vector<ClassSetting>& entries, const ClassSetting& setting);
// Takes out every entry of the class `key` names (isClass both ways).
void dropSetting(std::vector<ClassSetting>& entries, const ClassKey& key);

} // namespace pendrel
