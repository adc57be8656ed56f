// The cache across listings: a second listing starts no scan, a touched
// module is read or scanned again, a cache of another version (or a rescan)
// counts for nothing, an uninstalled module leaves it.
#include "vst3/catalogue/catalogue_cache.h"
#include "vst3/catalogue/listing.h"

#include "vst3/remote/worker_process.h"

#include "fixture_tree.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::catalogue;
using namespace pendrel::test;

struct Step {
    const char* name;
    std::function<void(const std::wstring& top, Settings& settings)> before;
    std::vector<std::string> sources; // of the two classes, in order
    size_t processes;
};

std::vector<std::string> sourcesOf(const Catalogue& catalogue) {
    std::vector<std::string> sources;
    for (const Plugin& plugin : catalogue.plugins) {
        sources.push_back(sourceName(plugin.source));
    }
    return sources;
}

void replaceInCache(const std::wstring& folder, const std::string& from, const std::string& to) {
    CatalogueCache cache(folder);
    ASSERT_TRUE(cache.load());
    std::string text = cache.text();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    ASSERT_TRUE(writeText(cache.file(), text));
}

TEST(CatalogueCache, ListingsAfterTheFirstTakeWhatIsUnchanged) {
    TempFolder root(L"catalogue-cache");
    const std::wstring top = root.folder(L"vst3");
    const std::wstring bundle = makeBundle(top, L"a_info", "normal");
    writeText(bundle + L"\\Contents\\Resources\\moduleinfo.json",
              moduleInfoJson("Vendor One", {{"AAAA0001AAAA0001AAAA0001AAAA0001", "Info Echo"}}));
    copyFixture("three_effects", top + L"\\b_scanned.vst3");
    Settings settings;
    settings.folders = {top};
    settings.cacheFolder = root.folder(L"cache");
    settings.worker = remote::workerBesideThisModule();
    const std::vector<std::string> fresh{"moduleinfo", "scan", "scan", "scan"};
    const std::vector<std::string> cached{"cache", "cache", "cache", "cache"};
    const Step steps[] = {
        {"first", nullptr, fresh, 1},
        {"second", nullptr, cached, 0},
        {"touched module",
         [](const std::wstring& folder, Settings&) {
             ASSERT_TRUE(touch(folder + L"\\b_scanned.vst3"));
         },
         {"cache", "scan", "scan", "scan"},
         1},
        {"touched bundle",
         [](const std::wstring& folder, Settings&) {
             ASSERT_TRUE(touch(folder + L"\\a_info.vst3\\Contents\\x86_64-win\\a_info.vst3"));
         },
         {"moduleinfo", "cache", "cache", "cache"},
         0},
        {"cache of another version",
         [](const std::wstring&, Settings& given) {
             replaceInCache(given.cacheFolder, "\"version\":1,", "\"version\":2,");
         },
         fresh, 1},
        {"broken cache",
         [](const std::wstring&, Settings& given) {
             replaceInCache(given.cacheFolder, "\"modules\":[", "\"modules\":[[");
         },
         fresh, 1},
        {"rescan", [](const std::wstring&, Settings& given) { given.rescan = true; }, fresh, 1},
        {"after the rescan", [](const std::wstring&, Settings& given) { given.rescan = false; },
         cached, 0},
    };
    Watchdog dog(120000, "listings against one cache");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) {
            step.before(top, settings);
        }
        ListingFigures figures;
        const Catalogue catalogue = listCatalogue(settings, {}, nullptr, &figures);
        EXPECT_EQ(sourcesOf(catalogue), step.sources);
        EXPECT_EQ(figures.processes, step.processes);
        EXPECT_TRUE(catalogue.failed.empty());
    }
    // Uninstalled: the cache forgets it.
    ASSERT_TRUE(DeleteFileW((top + L"\\b_scanned.vst3").c_str()));
    listCatalogue(settings);
    CatalogueCache cache(settings.cacheFolder);
    ASSERT_TRUE(cache.load());
    EXPECT_EQ(cache.text().find("b_scanned"), std::string::npos);
    EXPECT_NE(cache.text().find("a_info"), std::string::npos);
}

// What the file holds comes back as it was, whatever the text in it.
TEST(CatalogueCache, WhatIsSavedReadsBack) {
    CatalogueCache written(L"");
    CachedModule listed;
    listed.file = L"C:\\VST3\\\u00DCber \"quoted\".vst3";
    listed.size = 1234567890123ull;
    listed.modified = 133000000000000000ull;
    listed.origin = Source::scan;
    ClassInfo info;
    info.name = "Tab\there \xE2\x82\xAC";
    info.vendor = "Back\\slash";
    info.category = "Audio Module Class";
    info.subCategories = {"Fx", "Delay"};
    info.version = "1.0";
    info.classId = "0123456789ABCDEF0123456789ABCDEF";
    info.instrument = true;
    listed.classes = {info};
    written.put(listed);
    CachedModule failed;
    failed.file = L"C:\\VST3\\b.vst3";
    failed.state = ModuleState::failed;
    failed.reason = "it crashed while it was scanned";
    written.put(failed);
    CatalogueCache read(L"");
    ASSERT_TRUE(read.read(written.text()));
    FoundModule found;
    found.file = L"c:\\vst3\\\u00FCBER \"QUOTED\".VST3"; // case folded as Windows folds it
    found.size = listed.size;
    found.modified = listed.modified;
    const CachedModule* back = read.find(found);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->file, listed.file);
    EXPECT_EQ(back->origin, Source::scan);
    ASSERT_EQ(back->classes.size(), 1u);
    EXPECT_EQ(back->classes[0].name, info.name);
    EXPECT_EQ(back->classes[0].vendor, info.vendor);
    EXPECT_EQ(back->classes[0].subCategories, info.subCategories);
    EXPECT_TRUE(back->classes[0].instrument);
    found.modified += 1;
    EXPECT_EQ(read.find(found), nullptr);
    found.file = failed.file;
    found.size = 0;
    found.modified = 0;
    back = read.find(found);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->state, ModuleState::failed);
    EXPECT_EQ(back->reason, failed.reason);
}

} // namespace
