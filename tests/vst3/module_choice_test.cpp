// Which file and which class a load takes: bundle folders resolved to the
// binary inside (with the libraries shipped beside it found), and the effect
// class chosen by name among the module's classes.
#include "loaded_fixture.h"
#include "vst3/module/effect_classes.h"
#include "base/utf.h"
#include "vst3/module/module_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

// RecordingStatus puts "error: " in front and the tests compare the whole text, so a change of
// wording in the loader has to be made here too.
const char kNotADll[] = "Selected file is not a dll!";
const char kNoSuchClass[] = "The plugin named in the state was not found in this file!";

// A folder of that name in a temporary folder of this process.
std::wstring tempFolder(const wchar_t* name) {
    // GetTempPathW ends its result with a backslash, so the next part can be appended directly.
    // The process id keeps simultaneous test runs apart.
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const std::wstring parent =
        std::wstring(base) + L"pendrel-" + std::to_wstring(GetCurrentProcessId());
    // CreateDirectoryW makes one level only, so the parent has to come first. A folder that
    // already exists will do, hence the ignored results.
    CreateDirectoryW(parent.c_str(), nullptr);
    const std::wstring folder = parent + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

TEST(ModulePath, FoldersResolveToTheBinaryInsideAndEverythingElseStaysAsGiven) {
    const std::wstring bundle = tempFolder(L"Echo.vst3");
    const std::wstring plain = tempFolder(L"Plain Folder");
    struct Row {
        std::wstring given;
        std::wstring resolved;
    };
    // The inner file takes the folder's name and ends in .vst3 exactly once: "Echo.vst3" gives
    // Echo.vst3, "Plain Folder" gives Plain Folder.vst3. A trailing backslash must not lead to an
    // empty name. Both folders are empty on disk, so the inner path is given even when no binary
    // is there.
    const Row rows[] = {
        {bundle, bundle + L"\\Contents\\x86_64-win\\Echo.vst3"},
        {bundle + L"\\", bundle + L"\\Contents\\x86_64-win\\Echo.vst3"},
        {plain, plain + L"\\Contents\\x86_64-win\\Plain Folder.vst3"},
        {L"C:\\Nowhere\\Gone.vst3", L"C:\\Nowhere\\Gone.vst3"},
        {fixture("normal"), fixture("normal")},
        {L"", L""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pendrel::resolveModulePath(row.given.c_str()), row.resolved);
    }
    EXPECT_EQ(pendrel::resolveModulePath(nullptr), L"");
    RemoveDirectoryW(bundle.c_str());
    RemoveDirectoryW(plain.c_str());
}

// Absolute: the place does not depend on the current drive or folder.
// Loadable: besides, it names a .vst3 file and no stream of another file.
TEST(ModulePath, OnlyAnAbsolutePathToAVst3FileIsLoadable) {
    struct Row {
        const wchar_t* path;
        bool absolute;
        bool loadable;
    };
    const Row rows[] = {
        {L"C:\\Plugins\\a.vst3", true, true},
        {L"z:/plugins/A.VST3", true, true},
        {L"\\\\server\\share\\a.vst3", true, true},
        {L"//server/share/a.vst3", true, true},
        {L"\\\\?\\C:\\Plugins\\a.vst3", true, true},
        {L"\\\\?\\UNC\\server\\share\\a.vst3", true, true},
        {L"C:\\Plugins\\a.dll", true, false},
        {L"C:\\Plugins\\a.vst3.txt", true, false},
        {L"C:\\Plugins\\a.dll:stream.vst3", true, false},
        {L"\\\\?\\C:\\Plugins\\a.dll:b.vst3", true, false},
        {L"C:\\Plugins\\", true, false},
        {L"a.vst3", false, false},
        {L"sub\\a.vst3", false, false},
        {L".\\a.vst3", false, false},
        {L"..\\a.vst3", false, false},
        {L"C:a.vst3", false, false},
        {L"\\Plugins\\a.vst3", false, false},
        {L"\\\\.\\C:\\Plugins\\a.vst3", false, false},
        {L"\\\\?\\GLOBALROOT\\Device\\a.vst3", false, false},
        {L"\\\\?\\UNC\\", false, false},
        {L"\\??\\C:\\Plugins\\a.vst3", false, false},
        {L"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(pendrel::utf8FromWide(std::wstring(row.path)));
        EXPECT_EQ(pendrel::isAbsolutePath(row.path), row.absolute);
        EXPECT_EQ(pendrel::isLoadableModulePath(row.path), row.loadable);
    }
    EXPECT_FALSE(pendrel::isAbsolutePath(nullptr));
    EXPECT_FALSE(pendrel::isLoadableModulePath(nullptr));
}

// The folder, as a chunk or the user names it; the module imports a library
// that exists only beside its binary.
TEST(BundleFolder, LoadsTheBinaryInsideWithTheLibraryBesideIt) {
    const std::wstring folder = fixture("bundled_helper");
    ASSERT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const std::wstring binary = folder + L"\\Contents\\x86_64-win\\bundled_helper.vst3";
    // The plain load of the same binary does not find the library: the
    // fixture shows the fault.
    HMODULE plain = LoadLibraryW(binary.c_str());
    // Released before the assertion below, because a failing ASSERT_EQ returns from the test at
    // once and would leave the module mapped for later tests.
    if (plain != nullptr) {
        FreeLibrary(plain);
    }
    ASSERT_EQ(plain, nullptr) << "the helper library is on the search path anyway";

    journal::clear();
    // The plugin lives for one pass, so each spelling of the path goes through a load of its own.
    // Three paths must leave three helper lines, counted from the clear that follows the plain
    // attempt.
    for (const std::wstring& path : {folder, folder + L"\\", binary}) {
        VST3Plugin plugin;
        RecordingStatus status;
        ASSERT_TRUE(plugin.loadModule(path.c_str(), nullptr, status))
            << (status.shown.empty() ? "" : status.shown.back()) << journal::dump();
        EXPECT_STREQ(plugin.name(), "Fixture bundled_helper");
    }
    EXPECT_EQ(journal::countOf("module.helper answer=42"), 3) << journal::dump();
}

TEST(BundleFolder, AFolderWithoutTheBinaryIsNotADll) {
    const std::wstring folder = tempFolder(L"Empty.vst3");
    VST3Plugin plugin;
    RecordingStatus status;
    EXPECT_FALSE(plugin.loadModule(folder.c_str(), nullptr, status));
    EXPECT_EQ(status.shown, std::vector<std::string>{std::string("error: ") + kNotADll});
    EXPECT_FALSE(inside(plugin).module());
    RemoveDirectoryW(folder.c_str());
}

// Class 0 is the controller, then effects A, B and C.
TEST(EffectClass, AnEmptyNameTakesTheFirstEffectAndANameItsOwnClass) {
    struct Row {
        const char* fixture;
        const char* wanted;
        const char* loaded;  // null: the load fails
        const char* created; // the component's class line, or null for none
    };
    const Row rows[] = {
        {"three_effects", nullptr, "Fixture three_effects A", "name=Fixture three_effects A"},
        {"three_effects", "", "Fixture three_effects A", "name=Fixture three_effects A"},
        {"three_effects", "Fixture three_effects B", "Fixture three_effects B",
         "name=Fixture three_effects B"},
        {"three_effects", "Fixture three_effects C", "Fixture three_effects C",
         "name=Fixture three_effects C"},
        {"three_effects", "Fixture three_effects", nullptr, nullptr},
        {"three_effects", "Fixture three_effects Controller", nullptr, nullptr},
        {"controller_class_first", nullptr, "Fixture controller_class_first", nullptr},
        {"normal", "Fixture normal", "Fixture normal", nullptr},
        {"normal", "Fixture other", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " / " + (row.wanted ? row.wanted : "(null)"));
        journal::clear();
        VST3Plugin plugin;
        RecordingStatus status;
        const bool loaded = plugin.loadModule(fixture(row.fixture).c_str(), row.wanted, status);
        EXPECT_EQ(loaded, row.loaded != nullptr) << journal::dump();
        if (row.loaded != nullptr) {
            EXPECT_STREQ(plugin.name(), row.loaded);
            EXPECT_TRUE(status.shown.empty());
        } else {
            EXPECT_EQ(status.shown,
                      std::vector<std::string>{std::string("error: ") + kNoSuchClass});
            EXPECT_FALSE(inside(plugin).module());
            EXPECT_EQ(journal::countOf("factory.createInstance"), 0) << journal::dump();
        }
        const std::vector<std::string> classes = journal::matching("component.class ");
        if (row.created != nullptr) {
            ASSERT_EQ(classes.size(), 1u) << journal::dump();
            EXPECT_EQ(classes[0], std::string("component.class ") + row.created);
        } else {
            EXPECT_TRUE(classes.empty()) << journal::dump();
        }
    }
}

TEST(EffectClass, TheListHoldsEveryEffectClassInTheFactorysOrder) {
    VST3Plugin plugin;
    RecordingStatus status;
    ASSERT_TRUE(plugin.loadModule(fixture("three_effects").c_str(), nullptr, status));
    const std::vector<pendrel::EffectClass> classes =
        pendrel::listEffectClasses(plugin.calls(), inside(plugin).factory());
    ASSERT_EQ(classes.size(), 3u);
    const char* names[] = {"Fixture three_effects A", "Fixture three_effects B",
                           "Fixture three_effects C"};
    for (size_t i = 0; i < classes.size(); ++i) {
        EXPECT_EQ(classes[i].index, static_cast<Steinberg::int32>(i + 1));
        EXPECT_STREQ(classes[i].info.name, names[i]);
    }
    pendrel::PluginCalls calls;
    EXPECT_TRUE(pendrel::listEffectClasses(calls, nullptr).empty());
}

} // namespace
