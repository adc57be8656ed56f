// pendrel-host list [--json] [--rescan] on a tree of VST 3 folders named by
// PENDREL_VST3_PATH, its cache in a folder of the test's (PENDREL_CACHE_DIR),
// and --plugin given an installed plug-in's name instead of a path.
#include "host_run.h"
#include "json_value.h"
#include "wave.h"

#include "fixture_tree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

using pendrel::test::copyFixture;
using pendrel::test::makeBundle;
using pendrel::test::moduleInfoJson;
using pendrel::test::TempFolder;
using pendrel::test::writeText;

// The hosts this test runs see its tree and its cache alone (and the
// machine's own VST 3 folders, whose modules the checks leave out).
class InstalledTree : public testing::Test {
protected:
    // Builds the tree before a host starts, since the hosts learn of it through the two
    // environment variables they inherit from this process. The names begin with a, b, c and t,
    // which gives the order the checks expect in the list.
    void SetUp() override {
        top = tree.folder(L"vst3");
        // The module is the "normal" fixture, but its moduleinfo.json calls it "Info Echo". The
        // two names differ, so a check can tell whether a name came from the file or from the
        // loaded module.
        const std::wstring info = makeBundle(top, L"a_info", "normal");
        writeText(info + L"\\Contents\\Resources\\moduleinfo.json",
                  moduleInfoJson("Vendor One", {{"AAAA0001AAAA0001AAAA0001AAAA0001", "Info Echo",
                                                 "Audio Module Class", "Fx|Delay"}}));
        // Two bundles with the same plug-in name and different vendors. twin[5] is the last
        // letter, so "Twin A" gives the bundle t_A, the vendor "Twin Vendor A" and a class id of
        // 31 C's and an A.
        for (const char* twin : {"Twin A", "Twin B"}) {
            const std::wstring bundle =
                makeBundle(top, std::wstring(L"t_") + wchar_t(twin[5]), "normal");
            writeText(bundle + L"\\Contents\\Resources\\moduleinfo.json",
                      moduleInfoJson(std::string("Twin Vendor ") + twin[5],
                                     {{std::string(31, 'C') + twin[5], "Twin"}}));
        }
        // These two come without a moduleinfo.json from this test, so what they hold has to be
        // found by a scan, and the second one crashes in it.
        copyFixture("three_effects", top + L"\\b_scanned.vst3");
        copyFixture("load_crashes", top + L"\\c_crashes.vst3");
        SetEnvironmentVariableW(L"PENDREL_VST3_PATH", top.c_str());
        SetEnvironmentVariableW(L"PENDREL_CACHE_DIR", tree.folder(L"cache").c_str());
    }
    // A null value removes the variable, so that hosts run by later tests in this process do not
    // inherit this tree.
    void TearDown() override {
        SetEnvironmentVariableW(L"PENDREL_VST3_PATH", nullptr);
        SetEnvironmentVariableW(L"PENDREL_CACHE_DIR", nullptr);
    }

    // True when the path starts with top: rfind from position 0 can match only at the very start.
    bool ours(const std::string& module) const { return module.rfind(narrow(top), 0) == 0; }

    TempFolder tree{L"e2e-list"};
    std::wstring top;
};

// Keeps the order and any repeats, so comparing the result also checks the order in which the host
// prints its members.
std::vector<std::string> keysOf(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.members) {
        keys.push_back(member.first);
    }
    return keys;
}

std::string textOf(const JsonValue& object, const char* key) {
    const JsonValue* value = object.find(key);
    return value != nullptr && value->is(JsonValue::Type::String) ? value->text : "<none>";
}

struct Listed {
    std::vector<std::string> plugins; // "vendor/name kind source"
    std::vector<std::string> failed;  // "file: reason"
};

// Reduces a run's JSON to short strings that can be compared whole, leaving out modules outside
// the tree. When first and holder are given and *first is null, the first plug-in of ours is
// copied to *holder and *first points at that copy; a pointer into root would dangle after the
// return.
Listed listed(const HostRun& run, const std::function<bool(const std::string&)>& ours,
              const JsonValue** first = nullptr, JsonValue* holder = nullptr) {
    Listed seen;
    JsonValue root;
    std::string error;
    EXPECT_TRUE(parseJson(run.output, root, error)) << error << "\n" << run.output;
    const JsonValue* plugins = root.find("plugins");
    const JsonValue* failed = root.find("failed");
    EXPECT_EQ(keysOf(root), (std::vector<std::string>{"plugins", "failed"}));
    // The EXPECTs above record a failure but do not stop, so the null pointers have to be caught
    // here.
    if (plugins == nullptr || failed == nullptr) {
        return seen;
    }
    for (const JsonValue& plugin : plugins->items) {
        if (!ours(textOf(plugin, "module"))) {
            continue;
        }
        seen.plugins.push_back(textOf(plugin, "vendor") + "/" + textOf(plugin, "name") + " " +
                               textOf(plugin, "kind") + " " + textOf(plugin, "source"));
        if (first != nullptr && *first == nullptr && holder != nullptr) {
            *holder = plugin;
            *first = holder;
        }
    }
    for (const JsonValue& module : failed->items) {
        const std::string file = textOf(module, "module");
        if (ours(file)) {
            // Only the file name is kept, as the folder differs between runs. Without a backslash,
            // npos + 1 is 0 and the whole text stays.
            seen.failed.push_back(file.substr(file.find_last_of('\\') + 1) + ": " +
                                  textOf(module, "reason"));
        }
    }
    return seen;
}

TEST_F(InstalledTree, ListJsonNamesEveryPluginAndEveryFailureAndTheCacheAnswersNext) {
    const auto mine = [this](const std::string& module) { return ours(module); };
    const HostRun first = runHostBounded({L"list", L"--json"}, 120000);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    JsonValue held;
    const JsonValue* echo = nullptr;
    const Listed fresh = listed(first, mine, &echo, &held);
    // Sources here are "moduleinfo" or "scan", never "cache", as this is the test's first run. The
    // crashing module adds no plug-in, and the exit code is still 0.
    EXPECT_EQ(fresh.plugins,
              (std::vector<std::string>{"Vendor One/Info Echo effect moduleinfo",
                                        "Pendrel Test Fixtures/Fixture three_effects A effect scan",
                                        "Pendrel Test Fixtures/Fixture three_effects B effect scan",
                                        "Pendrel Test Fixtures/Fixture three_effects C effect scan",
                                        "Twin Vendor A/Twin effect moduleinfo",
                                        "Twin Vendor B/Twin effect moduleinfo"}));
    EXPECT_EQ(fresh.failed,
              std::vector<std::string>{"c_crashes.vst3: it crashed while it was scanned"});
    // An ASSERT, because echo is dereferenced from here on.
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(keysOf(*echo),
              (std::vector<std::string>{"name", "vendor", "category", "subCategories", "version",
                                        "classId", "kind", "module", "source"}));
    EXPECT_EQ(textOf(*echo, "category"), "Audio Module Class");
    EXPECT_EQ(textOf(*echo, "version"), "1.2.3");
    EXPECT_EQ(textOf(*echo, "classId"), "AAAA0001AAAA0001AAAA0001AAAA0001");
    // The path is that of the binary inside the bundle, not of the bundle's folder.
    EXPECT_EQ(textOf(*echo, "module"),
              narrow(top) + "\\a_info.vst3\\Contents\\x86_64-win\\a_info.vst3");
    // The "Fx|Delay" written in SetUp comes out in JSON as an array of two; the plain text list
    // below keeps it joined.
    const JsonValue* parts = echo->find("subCategories");
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->items.size(), 2u);
    EXPECT_EQ(parts->items[0].text, "Fx");
    EXPECT_EQ(parts->items[1].text, "Delay");

    // The second run takes everything from the cache; --rescan none of it.
    const Listed cached = listed(runHostBounded({L"list", L"--json"}, 120000), mine);
    // The strings cannot equal the fresh ones, because their source word is now "cache". The loop
    // would pass on an empty list, so the count is compared after it; the crash must be remembered
    // too.
    for (const std::string& plugin : cached.plugins) {
        EXPECT_NE(plugin.find(" cache"), std::string::npos) << plugin;
    }
    EXPECT_EQ(cached.plugins.size(), fresh.plugins.size());
    EXPECT_EQ(cached.failed, fresh.failed);
    const Listed rescanned =
        listed(runHostBounded({L"list", L"--json", L"--rescan"}, 120000), mine);
    // Equal strings mean equal sources as well: "moduleinfo" and "scan" again, with no "cache".
    EXPECT_EQ(rescanned.plugins, fresh.plugins);
    EXPECT_EQ(rescanned.failed, fresh.failed);

    const HostRun text = runHostBounded({L"list"}, 120000);
    EXPECT_EQ(text.exitCode, 0) << text.output;
    EXPECT_TRUE(text.has("Vendor One/Info Echo  1.2.3  Fx|Delay  ")) << text.output;
    EXPECT_TRUE(
        text.has("failed: " + narrow(top) + "\\c_crashes.vst3: it crashed while it was scanned"))
        << text.output;
}

// One value for --plugin, with the exit code and a piece of the output it must lead to.
struct NamedCase {
    const char* name;
    std::wstring plugin;
    int exitCode;
    std::string said;
};

TEST_F(InstalledTree, PluginMayBeAnInstalledPluginsName) {
    const std::wstring dir = workDirectory(L"list-named");
    writeWav(dir + L"\\good.wav", sine(440.0, -6.0, 0.1, 48000), Encoding::Pcm16, 2);
    // "Vendor One/Info Echo" is found by the name in its moduleinfo.json, yet the run reports
    // "Fixture normal", the name of the module it loads. "Twin" alone fits both twins and is
    // refused rather than settled by order.
    const NamedCase cases[] = {
        {"vendor and name", L"Pendrel Test Fixtures/Fixture three_effects B", 0,
         "plug-in: Fixture three_effects B"},
        {"a unique name", L"Fixture three_effects C", 0, "plug-in: Fixture three_effects C"},
        {"a name from moduleinfo.json", L"Vendor One/Info Echo", 0, "plug-in: Fixture normal"},
        {"a name two have", L"Twin", 1,
         "2 installed plug-ins are named \"Twin\": name one as \"Vendor/Name\""},
        {"a name none has", L"Nothing Like It", 1,
         "no installed plug-in is named \"Nothing Like It\""},
    };
    for (const NamedCase& given : cases) {
        SCOPED_TRACE(given.name);
        // No list run comes first in this test, so the name has to be resolved by the process
        // command itself.
        const HostRun run = runHostBounded({L"process", L"--plugin", given.plugin, L"--in",
                                            dir + L"\\good.wav", L"--out", dir + L"\\out.wav"},
                                           120000);
        // EXPECT rather than ASSERT, so one failing case does not keep the later ones from
        // running.
        EXPECT_EQ(run.exitCode, given.exitCode) << run.output;
        EXPECT_TRUE(run.has(given.said)) << run.output;
    }
}

} // namespace
} // namespace e2e
