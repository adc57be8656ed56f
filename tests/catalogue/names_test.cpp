// A plug-in by the name a user types, and the recently used list.
#include "vst3/catalogue/plugin_names.h"
#include "vst3/catalogue/recent_plugins.h"

#include "fixture_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel::catalogue;

// Checks how findPlugin resolves a typed name against a small catalogue built by hand, and how
// noteRecent and readRecent keep their list in a folder. The two tests share nothing but the file.
Plugin plugin(const char* vendor, const char* name, const wchar_t* module) {
    Plugin made;
    made.info.vendor = vendor;
    made.info.name = name;
    made.module = module;
    return made;
}

TEST(PluginNames, VendorAndNameOrAUniqueName) {
    Catalogue catalogue;
    // Two plug-ins are called Delay, so that name alone is ambiguous. The last one has a slash in
    // both vendor and name, so splitting the typed text at one fixed slash would not be enough.
    catalogue.plugins = {plugin("Acme", "Delay", L"a"), plugin("Other", "Delay", L"b"),
                         plugin("Acme", "Verb", L"c"), plugin("Slash/Works", "Pitch/Time", L"d")};
    struct Case {
        const char* typed;
        const wchar_t* module; // null: none found
        const char* problem;
    };
    // Case matters here: "acme/delay" does not find Acme's Delay.
    const Case cases[] = {
        {"Acme/Delay", L"a", ""},
        {"Other/Delay", L"b", ""},
        {"Verb", L"c", ""},
        {"Slash/Works/Pitch/Time", L"d", ""},
        {"Pitch/Time", L"d", ""},
        {"Delay", nullptr, "2 installed plug-ins are named \"Delay\": name one as \"Vendor/Name\""},
        {"Chorus", nullptr,
         "no installed plug-in is named \"Chorus\" (pendrel-host list shows them)"},
        {"acme/delay", nullptr,
         "no installed plug-in is named \"acme/delay\" (pendrel-host list shows them)"},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.typed);
        std::string problem;
        const Plugin* found = findPlugin(catalogue, given.typed, problem);
        // The problem text is compared only when nothing is found.
        if (given.module == nullptr) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(problem, given.problem);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->module, given.module);
        }
    }
}

TEST(RecentPlugins, NewestFirstAtMostEightAPickedOneMovesUp) {
    pendrel::test::TempFolder folder(L"recent");
    // A folder that has no list yet reads as an empty one.
    EXPECT_TRUE(readRecent(folder.path()).empty());
    // Makes a 32-digit id that differs only in its last hex digit, so n must be from 0 to 15.
    const auto id = [](int n) {
        std::string text(32, '0');
        text[31] = "0123456789ABCDEF"[n];
        return text;
    };
    // Ten entries go in and eight stay: 0 and 1, the oldest, drop out.
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(noteRecent(folder.path(), {id(n), L"C:\\VST3\\m" + std::to_wstring(n)}));
    }
    // The path differs only in case, and the entry must move rather than be added. Added as a new
    // one, it would show id 5 twice and push out id 2, which is expected to stay last.
    ASSERT_TRUE(noteRecent(folder.path(), {id(5), L"c:\\vst3\\M5"}));
    std::vector<std::string> order;
    for (const RecentPlugin& recent : readRecent(folder.path())) {
        order.push_back(recent.classId);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{id(5), id(9), id(8), id(7), id(6), id(4), id(3), id(2)}));
}

} // namespace
