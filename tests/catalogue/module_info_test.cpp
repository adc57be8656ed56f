// moduleinfo.json through the SDK's parser: what a bundle's file says becomes
// its effect classes, and a file that does not say it right is broken.
#include "vst3/catalogue/module_info_file.h"

#include "fixture_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel::catalogue;
using pendrel::test::InfoClass;
using pendrel::test::moduleInfoJson;

// Runs a table of JSON texts through classesFromModuleInfo and compares the classes that come out.
// Well-formed text comes from moduleInfoJson, and the damaged variants are made by cutting from it
// or adding to it. Each case says whether the text parses; only those that do go on to the
// comparison of classes.
struct Case {
    const char* name;
    std::string json;
    bool parses;
    // name, vendor, kind, class id of each class listed
    std::vector<std::vector<std::string>> listed;
};

// In lower case on purpose, with the expected form beside it; kId2 is in upper case already and
// must come through unchanged.
const char kId1[] = "00112233445566778899aabbccddeeff";
const char kId1Upper[] = "00112233445566778899AABBCCDDEEFF";
const char kId2[] = "FFEEDDCCBBAA99887766554433221100";

// Removes the first occurrence only and returns the text as it was when the part is not found. The
// part must therefore match the layout of moduleInfoJson to the letter, line breaks included.
std::string without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    return at == std::string::npos ? text : text.erase(at, part.size());
}

TEST(ModuleInfo, EffectClassesComeFromTheFileAndABrokenFileIsBroken) {
    // Synth names no vendor and so must get "Factory", while Delay keeps its own. The controller
    // class must not be listed.
    const std::string two = moduleInfoJson(
        "Factory",
        {{kId1, "Delay", "Audio Module Class", "Fx|Delay", "Own Vendor"},
         {kId2, "Synth", "Audio Module Class", "Instrument|Synth"},
         {"0000000000000000000000000000000A", "Its Controller", "Component Controller Class", ""}});
    // A class with both Fx and Instrument in its subcategories counts as an effect. The last case
    // drops the opening brace with substr(1) and puts another in front, so the extra key is the
    // only thing wrong.
    const Case cases[] = {
        {"classes, trailing commas and all",
         two,
         true,
         {{"Delay", "Own Vendor", "effect", kId1Upper}, {"Synth", "Factory", "instrument", kId2}}},
        {"an effect that may be an instrument",
         moduleInfoJson("F",
                        {{kId1, "Up", "Audio Module Class", "Spatial|Fx|Up-Downmix|Instrument"}}),
         true,
         {{"Up", "F", "effect", kId1Upper}}},
        {"no effect class", moduleInfoJson("F", {}), true, {}},
        {"not JSON", "{ \"Name\": ", false, {}},
        {"a class without its version", without(two, "\"Version\": \"1.2.3\",\n"), false, {}},
        {"a class id that is no id",
         moduleInfoJson("F", {{"not-an-id-not-an-id-not-an-id-xx", "Bad"}}),
         false,
         {}},
        {"without the list of compatible ids",
         without(two, "\"Compatibility\": [\n  ],\n"),
         true,
         {{"Delay", "Own Vendor", "effect", kId1Upper}, {"Synth", "Factory", "instrument", kId2}}},
        {"a key the format does not have", "{\"Extra\": 1," + two.substr(1), false, {}},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        std::vector<ClassInfo> classes;
        // A wrong answer ends the test here, because the classes would then mean nothing; the
        // trace names the case.
        ASSERT_EQ(classesFromModuleInfo(given.json, classes), given.parses);
        if (!given.parses) {
            continue;
        }
        std::vector<std::vector<std::string>> listed;
        for (const ClassInfo& info : classes) {
            listed.push_back(
                {info.name, info.vendor, info.instrument ? "instrument" : "effect", info.classId});
            EXPECT_EQ(info.category, "Audio Module Class");
            EXPECT_EQ(info.version, "1.2.3");
        }
        EXPECT_EQ(listed, given.listed);
    }
}

} // namespace
