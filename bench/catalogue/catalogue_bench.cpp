// The catalogue's speed:
//
//   pendrel_catalogue_bench.exe [--quick] [--bundles <n>] [--modules <n>]
//
// 1. <n> bundles (default 1,000) that carry moduleinfo.json (three classes
//    each, as the SDK's writer lays the file out) in a fresh folder, listed
//    without a cache ("cold": every file read and parsed; the system's file
//    cache is warm, as the bundles were just written) and then from the cache
//    (the folder walked, each module file looked at, nothing read but the
//    cache). The module files are small stand-ins: nothing loads them.
// 2. <n> modules without one (default 16, copies of the fixture module
//    `normal`), scanned in worker processes, at most 1, 4 (the default) and 8
//    at once: the whole listing, per module, and the processes started.
//
// Each listing is run several times (3, once with --quick); the best and the
// median are printed. Goals: cold <= 1 s, cached <= 50 ms for 1,000 bundles.
#include "vst3/catalogue/listing.h"
#include "vst3/remote/worker_process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace pendrel::catalogue;
using Clock = std::chrono::steady_clock;

// Replaces a file that exists, but makes no folders: the parent must be there. A short write
// counts as a failure, and the handle is closed either way.
bool writeText(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    return whole;
}

// Works from the leaves up, because RemoveDirectoryW takes only empty folders. Failures are passed
// over, so whatever cannot be deleted stays behind along with the folders above it.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Every listing holds the folder itself and its parent; following them would recurse
            // without end, or climb out of the tree.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &data));
        // Closed before the folder is removed, as an open search keeps a handle on it.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// Gives 32 hex digits, which fit the 40 characters with their terminator. Bundle 5, class 2
// becomes BE4C0005000000020000000500C0FFEE: the index keeps a bundle's classes apart, the bundle
// number keeps bundles apart.
std::string hexId(unsigned bundle, unsigned index) {
    char id[40];
    std::snprintf(id, sizeof(id), "%08X%08X%08X%08X", 0xBE4C0000u + bundle, index, bundle,
                  0xC0FFEEu);
    return id;
}

// moduleinfo.json as the SDK's writer lays it out, trailing commas and all.
std::string moduleInfo(unsigned bundle) {
    // Names differ for each bundle, but vendors repeat after 40: bundles 3 and 43 share "Bench
    // Vendor 3", so 1,000 bundles give 25 to a vendor.
    std::string text = "{\n  \"Name\": \"Bench " + std::to_string(bundle) +
                       "\",\n  \"Version\": \"1.0.0\",\n  \"Factory Info\": {\n"
                       "    \"Vendor\": \"Bench Vendor " +
                       std::to_string(bundle % 40) +
                       "\",\n    \"URL\": \"https://example.com\",\n"
                       "    \"E-Mail\": \"bench@example.com\",\n    \"Flags\": {\n"
                       "      \"Unicode\": true,\n      \"Classes Discardable\": false,\n"
                       "      \"Component Non Discardable\": false,\n    },\n  },\n"
                       "  \"Compatibility\": [\n  ],\n  \"Classes\": [\n";
    // Two effects and one controller. Only the effects are meant to be listed as plug-ins, hence
    // "2 of them effects" in the printed heading.
    const char* const categories[] = {"Audio Module Class", "Audio Module Class",
                                      "Component Controller Class"};
    for (unsigned i = 0; i < 3; ++i) {
        text += "    {\n      \"CID\": \"" + hexId(bundle, i) + "\",\n      \"Category\": \"" +
                categories[i] + "\",\n      \"Name\": \"Bench " + std::to_string(bundle) + " " +
                std::to_string(i) +
                "\",\n      \"Vendor\": \"\",\n      \"Version\": \"1.0.0\",\n"
                "      \"SDKVersion\": \"VST 3.7.9\",\n      \"Sub Categories\": [\n"
                "        \"Fx\",\n        \"Delay\",\n      ],\n      \"Class Flags\": 0,\n"
                "      \"Cardinality\": 2147483647,\n      \"Snapshots\": [\n      ],\n    },\n";
    }
    return text + "  ],\n}\n";
}

bool makeBundles(const std::wstring& top, unsigned count) {
    const std::string standIn(4096, 'M');
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring name = L"Bench" + std::to_wstring(i);
        const std::wstring bundle = top + L"\\" + name + L".vst3";
        // CreateDirectoryW makes one level at a time, so parents come first. The results need no
        // check here: if a folder is missing, the writeText into it fails and ends the whole run.
        CreateDirectoryW(bundle.c_str(), nullptr);
        CreateDirectoryW((bundle + L"\\Contents").c_str(), nullptr);
        CreateDirectoryW((bundle + L"\\Contents\\Resources").c_str(), nullptr);
        CreateDirectoryW((bundle + L"\\Contents\\x86_64-win").c_str(), nullptr);
        if (!writeText(bundle + L"\\Contents\\x86_64-win\\" + name + L".vst3", standIn) ||
            !writeText(bundle + L"\\Contents\\Resources\\moduleinfo.json", moduleInfo(i))) {
            return false;
        }
    }
    return true;
}

std::wstring programFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Cuts before the last backslash, so C:\bench\x.exe gives C:\bench and callers add their own
    // separator.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// One listing: its time, and the counts that show whether it did the work expected of it.
struct Run {
    double ms = 0;
    ListingFigures figures;
    size_t plugins = 0;
    size_t failed = 0;
};

// The clock is read right around listCatalogue. Counting the results, and freeing the catalogue on
// return, fall outside the measured time.
Run timed(const Settings& settings) {
    Run run;
    const auto start = Clock::now();
    const Catalogue listed = listCatalogue(settings, {}, nullptr, &run.figures);
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.plugins = listed.plugins.size();
    run.failed = listed.failed.size();
    return run;
}

// Takes the runs by value because it sorts them, and needs at least one. The printed counts belong
// to the median run, not to the best; an empty goal leaves the goal text out.
void print(const char* what, std::vector<Run> runs, const char* goal) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    // Three runs give index 1, the middle one. A single run, as with --quick, gives index 0, so
    // best and median are the same.
    const Run& median = runs[runs.size() / 2];
    std::printf("%-34s best %9.1f ms  median %9.1f ms  (%zu modules, %zu classes, %zu failed, "
                "%zu processes)%s%s\n",
                what, runs.front().ms, median.ms, median.figures.modules, median.plugins,
                median.failed, median.figures.processes, goal[0] != '\0' ? "  goal " : "", goal);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool quick = false;
    unsigned bundles = 1000;
    unsigned modules = 16;
    // An option with a value takes the next argument too, and is passed over if it comes last.
    // Arguments not known are ignored, and a value that is no number reads as 0.
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0) {
            quick = true;
        } else if (std::wcscmp(argv[i], L"--bundles") == 0 && i + 1 < argc) {
            bundles = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (std::wcscmp(argv[i], L"--modules") == 0 && i + 1 < argc) {
            modules = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
        }
    }
    if (quick) {
        // Caps rather than sets, and after all arguments are read, so their order does not matter:
        // 1,000 bundles become 100, but `--bundles 50` stays 50.
        bundles = std::min(bundles, 100u);
        modules = std::min(modules, 4u);
    }
    const int rounds = quick ? 1 : 3;
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    // GetTempPathW's result ends in a backslash, so the name follows directly. The process id
    // keeps two benchmarks running at once out of each other's folders.
    const std::wstring root = std::wstring(temporary) + L"pendrel-catalogue-bench-" +
                              std::to_wstring(GetCurrentProcessId());
    const std::wstring infoFolder = root + L"\\with-moduleinfo";
    const std::wstring scanFolder = root + L"\\without";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(infoFolder.c_str(), nullptr);
    CreateDirectoryW(scanFolder.c_str(), nullptr);
    // Becomes the exit code. Once it is 1 the later stages are skipped, but control still reaches
    // removeTree at the end.
    int status = 0;
    if (!makeBundles(infoFolder, bundles)) {
        std::printf("could not make the bundles in %ls\n", infoFolder.c_str());
        status = 1;
    }

    Settings settings;
    settings.folders = {infoFolder};
    // Lies under the benchmark's own root, so it starts out missing and goes away with the rest.
    settings.cacheFolder = root + L"\\cache";
    settings.worker = pendrel::remote::workerBesideThisModule();
    std::printf("catalogue: %u bundles with moduleinfo.json (3 classes each, 2 of them effects)\n",
                bundles);
    std::vector<Run> cold;
    std::vector<Run> cached;
    // Cold comes first in each round: the cache folder is new, and without a listing before it the
    // cached one would have nothing to read.
    for (int round = 0; round < rounds && status == 0; ++round) {
        settings.rescan = true; // nothing taken from the cache: every file read
        cold.push_back(timed(settings));
        settings.rescan = false;
        cached.push_back(timed(settings));
    }
    if (status == 0) {
        print("listed cold (no cache)", cold, "<= 1000 ms");
        print("listed from the cache", cached, "<= 50 ms");
    }

    const std::wstring fixture = programFolder() + L"\\fixtures\\normal.vst3";
    for (unsigned i = 0; i < modules && status == 0; ++i) {
        if (!CopyFileW(fixture.c_str(),
                       (scanFolder + L"\\Scanned" + std::to_wstring(i) + L".vst3").c_str(),
                       FALSE)) {
            std::printf("could not copy %ls\n", fixture.c_str());
            status = 1;
        }
    }
    // Only the folder changes: the worker and the cache folder stay as set above.
    settings.folders = {scanFolder};
    if (status == 0) {
        std::printf("catalogue: %u modules without moduleinfo.json, scanned in worker processes\n",
                    modules);
    }
    for (unsigned atOnce : {1u, 4u, 8u}) {
        if (status != 0) {
            break;
        }
        settings.scansAtOnce = atOnce;
        // Stays true for all rounds, otherwise the second could be answered from the cache and
        // start no workers.
        settings.rescan = true;
        std::vector<Run> scans;
        for (int round = 0; round < rounds; ++round) {
            scans.push_back(timed(settings));
        }
        std::sort(scans.begin(), scans.end(),
                  [](const Run& a, const Run& b) { return a.ms < b.ms; });
        const Run& median = scans[scans.size() / 2];
        // The time per module is the whole time shared out, not one scan's length: 800 ms for 16
        // modules prints 50 ms, even if each scan took longer side by side. With no modules it
        // prints 0 instead of dividing by zero.
        std::printf("scanned, %u at once%s        all %8.1f ms  per module %7.1f ms  "
                    "(%zu modules, %zu classes, %zu failed, %zu processes)\n",
                    atOnce, atOnce == kScansAtOnce ? " (default)" : "          ", median.ms,
                    median.figures.modules > 0 ? median.ms / median.figures.modules : 0.0,
                    median.figures.modules, median.plugins, median.failed,
                    median.figures.processes);
        // A wrong count makes the timing meaningless, so it fails the benchmark; the check at the
        // loop's top then skips the remaining settings.
        if (median.failed != 0 || median.plugins != 1) {
            status = 1; // every copy has the one class id: one class listed
        }
    }
    removeTree(root);
    return status;
}
