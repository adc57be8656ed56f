// A tree of VST 3 folders made by a test in a folder of its own under the
// temporary folder, from the fixture modules (tests/fixtures), and removed
// with its holder: bundles with and without moduleinfo.json, single-file
// modules, links.
#pragma once

#include <string>
#include <vector>

namespace pendrel::test {

class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag);
    ~TempFolder(); // removes everything under it; links are removed, not followed
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return root; }
    // A folder below it (made, with the folders above it).
    std::wstring folder(const std::wstring& relative) const;

private:
    std::wstring root;
};

// One class as moduleinfo.json names it.
struct InfoClass {
    std::string cid;
    std::string name;
    std::string category = "Audio Module Class";
    std::string subCategories = "Fx"; // '|'-separated
    std::string vendor = "";          // empty: the factory's stands
};

// moduleinfo.json as the SDK's writer lays it out, trailing commas and all.
std::string moduleInfoJson(const std::string& factoryVendor, const std::vector<InfoClass>& classes);

bool writeText(const std::wstring& path, const std::string& text);
// The fixture module `fixture` (tests/fixtures) copied to `file`.
bool copyFixture(const char* fixture, const std::wstring& file);
// <parent>\<name>.vst3\Contents\x86_64-win\<name>.vst3 from the fixture; the
// bundle folder.
std::wstring makeBundle(const std::wstring& parent, const std::wstring& name, const char* fixture);
// A symbolic link `link` to the folder `target`. The system's call where it
// works; under Wine, whose CreateSymbolicLinkW does nothing, the Unix `ln`,
// started through Wine's support for Unix programs. False when neither made
// one.
bool linkFolder(const std::wstring& link, const std::wstring& target);
// The file's modification time a minute later than it was.
bool touch(const std::wstring& file);

std::wstring fileNameOf(const std::wstring& path);

} // namespace pendrel::test
