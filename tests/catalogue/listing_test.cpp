// One listing of a tree of VST 3 folders: bundles with moduleinfo.json in
// either place (trailing commas), a broken one, modules without one (scanned
// in worker processes), one that crashes as it loads and one that hangs in
// InitDll (both failed, each tried twice), a class id found twice, a link to
// another folder and one back up the tree, a bundle without its module.
#include "vst3/catalogue/listing.h"

#include "base/utf.h"
#include "vst3/catalogue/vst3_folders.h"
#include "vst3/remote/worker_process.h"

#include "fixture_tree.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::catalogue;
using namespace pendrel::test;

// Lays out folders of fixture modules on disk, runs listCatalogue over them and compares the
// catalogue with plain expected values. Tree builds the mixed folder of the first test; listedOf
// and failedOf reduce the result to file names and texts, so the temporary path plays no part. The
// journal written by the fixtures and the cache file are read back as text to see what the scans
// did. The stop test lists twice over one cache folder, and its second listing depends on what the
// first left there. The last test looks at the search folders alone.
constexpr DWORD kShortTimeoutMs = 3000;

// A plug-in flattened to text, so that a mismatch prints as readable lines. The comparison
// operator lets whole vectors be compared at once, order included.
struct Listed {
    std::string name;
    std::string vendor;
    std::string kind;
    std::string source;
    std::wstring module; // file name
    bool operator==(const Listed& other) const {
        return name == other.name && vendor == other.vendor && kind == other.kind &&
               source == other.source && module == other.module;
    }
};

// GoogleTest calls this when a comparison fails. The module name is converted to UTF-8 because a
// narrow stream does not take a wide string.
std::ostream& operator<<(std::ostream& out, const Listed& listed) {
    return out << listed.name << " / " << listed.vendor << " / " << listed.kind << " / "
               << listed.source << " / " << utf8FromWide(listed.module);
}

// Keeps the order of the catalogue, so comparing the result also checks the order in which modules
// were found.
std::vector<Listed> listedOf(const Catalogue& catalogue) {
    std::vector<Listed> listed;
    for (const Plugin& plugin : catalogue.plugins) {
        listed.push_back({plugin.info.name, plugin.info.vendor,
                          plugin.info.instrument ? "instrument" : "effect",
                          sourceName(plugin.source), fileNameOf(plugin.module)});
    }
    return listed;
}

// Joins file name and reason, as in "d_crashes.vst3: it crashed while it was scanned", so one
// comparison covers both.
std::vector<std::string> failedOf(const Catalogue& catalogue) {
    std::vector<std::string> failed;
    for (const FailedModule& module : catalogue.failed) {
        failed.push_back(utf8FromWide(fileNameOf(module.module)) + ": " + module.reason);
    }
    return failed;
}

// Returns false when the file cannot be opened, which a polling caller takes as "not there yet".
// Sharing write and delete access lets another thread or process write or replace the file while
// it is open here.
bool readText(const std::wstring& file, std::string& text) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // One read of at most 1 MiB (1 << 20 = 1048576 bytes); the text is then cut to the bytes that
    // arrived, and anything beyond that is not seen.
    text.assign(1 << 20, '\0');
    DWORD read = 0;
    const bool ok = ReadFile(handle, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(handle);
    text.resize(read);
    return ok;
}

// Counts the lines that begin with the prefix, which must not be empty or the search would not
// move on. A file that cannot be read counts as 0. For "ab" in "ab\nxab\nab" the hits are at 0, 4
// and 7; the one at 4 follows an x, so the result is 2.
size_t linesStarting(const std::wstring& file, const std::string& prefix) {
    std::string text;
    if (!readText(file, text)) {
        return 0;
    }
    size_t count = 0;
    for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size()) {
        count += at == 0 || text[at - 1] == '\n';
    }
    return count;
}

const char kEchoId[] = "AAAA0001AAAA0001AAAA0001AAAA0001";

// The leading letters of the names set the order in which the expected lists name the modules, so
// a new entry needs a letter that fits its place.
class Tree {
public:
    Tree() {
        const std::wstring top = root.folder(L"vst3");
        const std::wstring resources = makeBundle(top, L"a_resources", "normal");
        // The controller class is there to be left out: the expected list has only "Resources
        // Echo" from this bundle.
        writeText(resources + L"\\Contents\\Resources\\moduleinfo.json",
                  moduleInfoJson("Vendor One",
                                 {{kEchoId, "Resources Echo", "Audio Module Class", "Fx|Delay"},
                                  {"AAAA0002AAAA0002AAAA0002AAAA0002", "Resources Echo Controller",
                                   "Component Controller Class", ""}}));
        const std::wstring contents = makeBundle(top, L"b_contents", "normal");
        // The class has a vendor of its own, which must win over "Factory Two". Its id is in lower
        // case so that the change to upper case can be checked.
        writeText(contents + L"\\Contents\\moduleinfo.json",
                  moduleInfoJson("Factory Two",
                                 {{"bbbb0001bbbb0001bbbb0001bbbb0001", "Contents Synth",
                                   "Audio Module Class", "Instrument|Synth", "Vendor Two"}}));
        const std::wstring broken = makeBundle(top, L"c_broken", "three_effects");
        // The JSON stops in the middle, so the file gives no classes and the module has to be
        // scanned: its three effects are expected with the source "scan".
        writeText(broken + L"\\Contents\\Resources\\moduleinfo.json", "{ \"Name\": \"c_broken\", ");
        copyFixture("load_crashes", top + L"\\d_crashes.vst3");
        copyFixture("initdll_hangs", top + L"\\e_hangs.vst3");
        copyFixture("instrument", root.folder(L"vst3\\f_folder") + L"\\g_single.vst3");
        // Points back at the top folder. A walk that did not remember where it had been would go
        // through f_folder\loop\f_folder\loop and so on.
        linked = linkFolder(top + L"\\f_folder\\loop", top);
        copyFixture("normal", top + L"\\h_duplicate.vst3");
        // With null the bundle gets no module, so it fails without a worker process being started
        // for it.
        makeBundle(top, L"i_missing", nullptr);
        // Lies outside the listed folder, so it can be found only through j_link.
        copyFixture("subcategory_kinds", root.folder(L"elsewhere") + L"\\k_linked.vst3");
        // The call stands left of the && so that the second link is made even if the first failed;
        // linked ends true only when both exist.
        linked = linkFolder(top + L"\\j_link", root.folder(L"elsewhere")) && linked;
        settings.folders = {top};
        settings.cacheFolder = root.folder(L"cache");
        settings.worker = remote::workerBesideThisModule();
        // The hanging module uses up this limit on each of its two tries, so a long one would slow
        // the test. It also shows in the expected reason: 3000 ms reads "within 3 s".
        settings.scanTimeoutMs = kShortTimeoutMs;
    }

    TempFolder root{L"catalogue"};
    Settings settings;
    bool linked = false;
};

TEST(CatalogueListing, ListsEveryKindOfModuleInOrderAndScansWhatItMust) {
    Tree tree;
    // Windows refuses symbolic links without the privilege or developer mode. Stopping here gives
    // that reason instead of a puzzling difference in the lists.
    ASSERT_TRUE(tree.linked) << "no symbolic link could be made";
    const std::wstring journal = tree.root.path() + L"\\journal.txt";
    // Set before the listing starts, because a process gets its environment when it is created and
    // the fixtures write their journal from the workers.
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", journal.c_str());
    Watchdog dog(120000, "a listing with scans");
    ListingFigures figures;
    std::vector<size_t> lefts;
    // The callback notes how many modules are left at each report; the null after it means that
    // nothing can stop this listing.
    const Catalogue catalogue = listCatalogue(
        tree.settings, [&](const Catalogue&, size_t left) { lefts.push_back(left); }, nullptr,
        &figures);
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", nullptr);

    const std::vector<Listed> expected{
        {"Resources Echo", "Vendor One", "effect", "moduleinfo", L"a_resources.vst3"},
        {"Contents Synth", "Vendor Two", "instrument", "moduleinfo", L"b_contents.vst3"},
        {"Fixture three_effects A", "Pendrel Test Fixtures", "effect", "scan", L"c_broken.vst3"},
        {"Fixture three_effects B", "Pendrel Test Fixtures", "effect", "scan", L"c_broken.vst3"},
        {"Fixture three_effects C", "Pendrel Test Fixtures", "effect", "scan", L"c_broken.vst3"},
        {"Fixture instrument", "Pendrel Test Fixtures", "instrument", "scan", L"g_single.vst3"},
        // F, I and E have the ids of three_effects' classes: the first found wins.
        {"Fixture subcategory_kinds U", "Pendrel Test Fixtures", "effect", "scan",
         L"k_linked.vst3"},
        {"Fixture subcategory_kinds S", "Pendrel Test Fixtures", "instrument", "scan",
         L"k_linked.vst3"},
    };
    EXPECT_EQ(listedOf(catalogue), expected);
    const std::vector<std::string> failed{
        "d_crashes.vst3: it crashed while it was scanned",
        "e_hangs.vst3: it did not finish its scan within 3 s",
        "i_missing.vst3: the bundle holds no Contents\\x86_64-win\\i_missing.vst3",
    };
    EXPECT_EQ(failedOf(catalogue), failed);
    // Nine modules (the loop back up the tree walked no folder twice); six
    // scanned, the two failures once more each in a fresh process.
    EXPECT_EQ(figures.modules, 9u);
    // These are c, d, e, g, h and k. The modules a and b are known from their moduleinfo.json, and
    // i has nothing to load.
    EXPECT_EQ(figures.scanned, 6u);
    EXPECT_EQ(figures.processes, 8u);
    // One line from each of the two processes that tried it, which shows that the retry really
    // loaded the module again.
    EXPECT_EQ(linesStarting(journal, "module.load name=load_crashes"), 2u);
    EXPECT_EQ(linesStarting(journal, "module.InitDll hangs=1"), 2u);
    // Told first what needed no scan, then once per module scanned.
    ASSERT_FALSE(lefts.empty());
    EXPECT_EQ(lefts.front(), 6u);
    EXPECT_EQ(lefts.back(), 0u);
    // The count goes from 6 down to 0 in steps of one, which makes seven reports.
    EXPECT_EQ(lefts.size(), 7u);
    // The class id as the module's own file gave it, in upper case.
    ASSERT_FALSE(catalogue.plugins.empty());
    EXPECT_EQ(catalogue.plugins[1].info.classId, "BBBB0001BBBB0001BBBB0001BBBB0001");
    EXPECT_EQ(catalogue.plugins[2].info.classId, "5046D0112A6B4C119E3C001100C0FFEE");
}

TEST(CatalogueListing, StopEndsTheScansAndKeepsTheMarkOfTheOneUnderWay) {
    TempFolder root(L"catalogue-stop");
    const std::wstring top = root.folder(L"vst3");
    const std::wstring bundle = makeBundle(top, L"a_resources", "normal");
    writeText(bundle + L"\\Contents\\Resources\\moduleinfo.json",
              moduleInfoJson("Vendor One", {{kEchoId, "Resources Echo"}}));
    copyFixture("initdll_hangs", top + L"\\e_hangs.vst3");
    Settings settings;
    settings.folders = {top};
    settings.cacheFolder = root.folder(L"cache");
    settings.worker = remote::workerBesideThisModule();
    // Far longer than the stop should take, so the scan ends because of the event and not because
    // its time ran out.
    settings.scanTimeoutMs = 60000;
    // A manual-reset event stays signalled once set, so a wait that begins after SetEvent sees it
    // too.
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Watchdog dog(60000, "a listing stopped mid-scan");
    Catalogue stopped;
    // The thread uses settings, stop and stopped by reference. They must outlive the join, and
    // stopped may be read only after it.
    std::thread listing([&] { stopped = listCatalogue(settings, {}, stop); });
    // The module is marked in the cache before its scan starts.
    const std::wstring cache = settings.cacheFolder + L"\\catalogue.json";
    bool marked = false;
    // Up to 3000 polls with 10 ms between them, so about 30 s at the least before giving up. A
    // file that is missing or lacks either text just means another poll.
    for (int polls = 0; polls < 3000 && !marked; ++polls) {
        std::string text;
        marked = readText(cache, text) &&
                 text.find("\"state\":\"scanning\"") != std::string::npos &&
                 text.find("e_hangs.vst3") != std::string::npos;
        if (!marked) {
            Sleep(10);
        }
    }
    // Set even if the mark was never seen, and checked only after the join: leaving the test with
    // the thread still joinable would end the whole process.
    SetEvent(stop);
    listing.join();
    CloseHandle(stop);
    std::string seen;
    readText(cache, seen);
    EXPECT_TRUE(marked) << seen;
    EXPECT_EQ(listedOf(stopped), (std::vector<Listed>{{"Resources Echo", "Vendor One", "effect",
                                                       "moduleinfo", L"a_resources.vst3"}}));
    // A scan cut short by the stop is no failure yet: the module is neither listed nor failed in
    // this result.
    EXPECT_TRUE(stopped.failed.empty());
    // The next listing takes what was known from the cache; the module whose
    // scan never ended has failed once, and gets its one retry.
    settings.scanTimeoutMs = 1000;
    ListingFigures figures;
    const Catalogue again = listCatalogue(settings, {}, nullptr, &figures);
    EXPECT_EQ(listedOf(again), (std::vector<Listed>{{"Resources Echo", "Vendor One", "effect",
                                                     "cache", L"a_resources.vst3"}}));
    EXPECT_EQ(failedOf(again),
              std::vector<std::string>{"e_hangs.vst3: it did not finish its scan within 1 s"});
    // The mark left in the cache counts as the first of the two tries, so only one process is
    // started. A module with no such history would get two, as in the test above.
    EXPECT_EQ(figures.processes, 1u);
}

TEST(CatalogueFolders, NamedFoldersComeFirstThenTheThreeOfWindows) {
    // Four parts give two folders: the empty one is dropped, "D:\two\" loses its last backslash,
    // and "C:\ONE" is "C:\one" again when case is ignored. With the three of Windows that makes
    // five.
    SetEnvironmentVariableW(L"PENDREL_VST3_PATH", L"C:\\one;;D:\\two\\;C:\\ONE");
    const std::vector<std::wstring> folders = vst3Folders();
    // Cleared before the first assertion, so a failure cannot leave the variable set for later
    // tests.
    SetEnvironmentVariableW(L"PENDREL_VST3_PATH", nullptr);
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[0], L"C:\\one");
    EXPECT_EQ(folders[1], L"D:\\two");
    PWSTR local = nullptr;
    PWSTR common = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &common)));
    EXPECT_EQ(folders[2], std::wstring(local) + L"\\Programs\\Common\\VST3");
    EXPECT_EQ(folders[3], std::wstring(common) + L"\\VST3");
    CoTaskMemFree(local);
    CoTaskMemFree(common);
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder = program;
    // Cuts the program's path before its last backslash, so C:\bin\t.exe becomes C:\bin.
    folder.resize(folder.find_last_of(L'\\'));
    EXPECT_EQ(folders[4], folder + L"\\VST3");
}

} // namespace
