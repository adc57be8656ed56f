/*
 * Builds the catalogue in two passes: known settles each module that the cache or its own
 * moduleinfo.json can answer, then scanAll has worker processes load the rest, a few at a time.
 * Everything hangs on the index of a module, shared by modules, results and the scan queue, so
 * scans may end in any order while catalogue() still lists in the order found. Each result also
 * goes into the cache, which is saved around every scan so that an interrupted listing can be
 * taken up again. One thread runs it all; the stop event is the only thing reaching in from
 * outside.
 */
#include "vst3/catalogue/listing.h"

#include "base/utf.h"
#include "vst3/catalogue/catalogue_cache.h"
#include "vst3/catalogue/environment.h"
#include "vst3/catalogue/file_text.h"
#include "vst3/catalogue/module_info_file.h"
#include "vst3/catalogue/module_walk.h"
#include "vst3/catalogue/scan_process.h"
#include "vst3/catalogue/vst3_folders.h"
#include "vst3/remote/worker_process.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <unordered_set>

namespace pendrel::catalogue {

namespace {
// Gives each answer file its own name, also when two listings run in one process.
std::atomic<unsigned> answerCount{0};

// What one module gave in this listing.
struct Result {
    // unknown means not settled yet; catalogue() passes over such modules, in progress reports and
    // after a stop alike.
    enum class Kind { unknown, listed, failed } kind = Kind::unknown;
    Source source = Source::moduleinfo;
    std::vector<ClassInfo> classes;
    std::string reason;
};

// A place in modules and results, and which try this is: 1 or 2. A failure on the second try is
// final.
struct Waiting {
    size_t index = 0;
    int attempt = 1;
};

struct Running {
    Waiting which;
    std::unique_ptr<ScanProcess> scan;
    // In GetTickCount64 milliseconds, set just before the process is started.
    ULONGLONG deadline = 0;
};

std::wstring fileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Good for one run. It keeps references to the settings and the progress function, so both must
// outlive it.
class Listing {
public:
    Listing(const Settings& given, const Progress& told, HANDLE stopEvent)
        : settings(given), progress(told), stop(stopEvent), cache(given.cacheFolder) {}

    Catalogue run(ListingFigures* figures) {
        if (!settings.cacheFolder.empty()) {
            makeFolders(settings.cacheFolder);
        }
        // Without loading, find knows nothing and every module is looked at afresh; the save then
        // replaces the old file.
        if (!settings.rescan) {
            cache.load();
        }
        modules = findModules(settings.folders);
        results.assign(modules.size(), Result{});
        std::deque<Waiting> toScan;
        for (size_t i = 0; i < modules.size(); ++i) {
            bool markLeft = false;
            if (!known(i, markLeft)) {
                // A mark left behind counts as its failed first try: the retry
                // in a fresh process is all it gets.
                toScan.push_back({i, markLeft ? 2 : 1});
            }
        }
        // Done before the scans, so that what was read from moduleinfo.json is on disk even if a
        // scan brings this program down.
        cache.keepOnly(modules);
        cache.save();
        if (figures != nullptr) {
            figures->modules = modules.size();
            figures->scanned = toScan.size();
        }
        tell(toScan.size());
        scanAll(toScan, figures);
        return catalogue();
    }

private:
    // From the cache or the bundle's own file: false when it needs a scan
    // (`markLeft`: one began in an earlier listing and never ended).
    bool known(size_t index, bool& markLeft) {
        const FoundModule& module = modules[index];
        Result& result = results[index];
        if (!module.present) {
            result.kind = Result::Kind::failed;
            result.reason =
                "the bundle holds no Contents\\x86_64-win\\" + utf8FromWide(fileName(module.file));
            return true;
        }
        if (const CachedModule* cached = cache.find(module)) {
            // A mark left behind: the scan never ended (the program that ran
            // it ended first, or it took that program with it).
            markLeft = cached->state == ModuleState::scanning;
            // An earlier failure is an answer as well: such a module is not tried again until its
            // file changes or a rescan is asked for.
            if (!markLeft) {
                result.kind = cached->state == ModuleState::listed ? Result::Kind::listed
                                                                   : Result::Kind::failed;
                result.source = Source::cache;
                result.classes = cached->classes;
                result.reason = cached->reason;
                return true;
            }
        }
        // A module outside a bundle has no moduleinfo.json and goes straight to a scan.
        if (!module.bundle.empty() &&
            readModuleInfo(module.bundle, result.classes) == InfoRead::listed) {
            result.kind = Result::Kind::listed;
            result.source = Source::moduleinfo;
            remember(index, ModuleState::listed, Source::moduleinfo);
            return true;
        }
        // Drops whatever an unsuccessful reading may have left, so the scan starts from an empty
        // result.
        result.classes.clear();
        return false;
    }

    // Changes the cache in memory only; the callers decide when to save. results[index] has to be
    // filled in first, since classes and reason are copied from it.
    void remember(size_t index, ModuleState state, Source origin) {
        const FoundModule& module = modules[index];
        const Result& result = results[index];
        CachedModule entry;
        entry.file = module.file;
        entry.size = module.size;
        entry.modified = module.modified;
        entry.state = state;
        entry.origin = origin;
        entry.classes = result.classes;
        entry.reason = result.reason;
        cache.put(std::move(entry));
    }

    bool stopped() const {
        // A wait of zero only looks at the event and does not block.
        return stop != nullptr && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
    }

    std::wstring answerFile() const {
        std::wstring folder = settings.cacheFolder;
        if (folder.empty()) {
            wchar_t temporary[MAX_PATH + 1] = {};
            GetTempPathW(MAX_PATH + 1, temporary);
            folder = temporary;
        }
        if (!folder.empty() && folder.back() != L'\\') {
            folder += L'\\';
        }
        return folder + L"scan-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(answerCount.fetch_add(1)) + L".json";
    }

    // Each round fills the free places, waits until a process ends, a deadline passes or a stop is
    // asked for, and then settles what is finished. A retry goes back into waiting, which is why
    // the loop needs both waiting and running to be empty.
    void scanAll(std::deque<Waiting>& waiting, ListingFigures* figures) {
        std::vector<Running> running;
        // With zero nothing would ever start, and the loop would spin for good.
        const unsigned atOnce = std::max(1u, settings.scansAtOnce);
        size_t left = waiting.size();
        while ((!waiting.empty() || !running.empty()) && !stopped()) {
            while (running.size() < atOnce && !waiting.empty()) {
                const Waiting next = waiting.front();
                waiting.pop_front();
                // The mark has to be on disk before the process starts, or a crash would leave no
                // trace of it. A second try needs no new one: the mark of the first, from this
                // listing or an earlier one, is still in the cache.
                if (next.attempt == 1) {
                    remember(next.index, ModuleState::scanning, Source::scan);
                    cache.save();
                }
                Running scan{next, std::make_unique<ScanProcess>(),
                             GetTickCount64() + settings.scanTimeoutMs};
                std::string failure;
                if (figures != nullptr) {
                    ++figures->processes;
                }
                if (!scan.scan->start(settings.worker, modules[next.index].file, answerFile(),
                                      failure)) {
                    ScanOutcome refused;
                    refused.reason = failure;
                    // A process that could not be started counts as a failed try, so it too gets a
                    // second one.
                    settle(next, refused, waiting, left);
                    continue;
                }
                running.push_back(std::move(scan));
            }
            // Every start was refused. There is nothing to wait on, and front() below needs an
            // element; the outer loop looks at waiting again.
            if (running.empty()) {
                continue;
            }
            std::vector<HANDLE> handles;
            ULONGLONG nearest = running.front().deadline;
            for (const Running& scan : running) {
                handles.push_back(scan.scan->process());
                nearest = std::min(nearest, scan.deadline);
            }
            if (stop != nullptr) {
                handles.push_back(stop);
            }
            const ULONGLONG now = GetTickCount64();
            // With deadlines at 5000 and 8000 and the clock at 4200 the wait is 800 ms. A deadline
            // already past gives 0, as the unsigned difference would wrap to a huge wait.
            const DWORD wait = nearest > now ? static_cast<DWORD>(nearest - now) : 0;
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
            // The result of the wait is not used: several processes may have ended at once, so
            // each is looked at in turn.
            for (size_t i = 0; i < running.size();) {
                Running& scan = running[i];
                const bool ended = WaitForSingleObject(scan.scan->process(), 0) == WAIT_OBJECT_0;
                // Whether it ended is asked first, so a scan that finished just past its deadline
                // still counts.
                if (!ended && GetTickCount64() < scan.deadline) {
                    ++i;
                    continue;
                }
                ScanOutcome outcome;
                if (ended) {
                    outcome = scan.scan->outcome();
                } else {
                    scan.scan->kill();
                    outcome.reason = "it did not finish its scan within " +
                                     std::to_string(settings.scanTimeoutMs / 1000) + " s";
                }
                // Copied before the erase, because scan refers into the vector. The index stays
                // put afterwards, as the next scan moves into this place.
                const Waiting which = scan.which;
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                settle(which, outcome, waiting, left);
            }
        }
        // Stopped: what still runs ends with its holder.
    }

    void settle(const Waiting& which, ScanOutcome& outcome, std::deque<Waiting>& waiting,
                size_t& left) {
        // left is not lowered here, since the module is still to be settled; its mark stays in the
        // cache too.
        if (!outcome.listed && which.attempt == 1) {
            // Once more, in a fresh process, after the others waiting.
            waiting.push_back({which.index, 2});
            return;
        }
        Result& result = results[which.index];
        result.kind = outcome.listed ? Result::Kind::listed : Result::Kind::failed;
        result.source = Source::scan;
        result.classes = std::move(outcome.classes);
        result.reason = std::move(outcome.reason);
        remember(which.index, outcome.listed ? ModuleState::listed : ModuleState::failed,
                 Source::scan);
        // Saved after each module, so that an interruption does not cost the scans already
        // finished.
        cache.save();
        tell(--left);
    }

    void tell(size_t left) {
        if (progress) {
            progress(catalogue(), left);
        }
    }

    // Builds the whole catalogue anew from results each time. A duplicate class id goes to the
    // earlier module, not to the one scanned first: while module 0 waits for its scan, a progress
    // report may show module 1's class, which the final list then gives to module 0.
    Catalogue catalogue() const {
        Catalogue listed;
        std::unordered_set<std::string> ids;
        for (size_t i = 0; i < modules.size(); ++i) {
            const Result& result = results[i];
            if (result.kind == Result::Kind::failed) {
                // A missing module file is reported by its bundle, the path that does exist.
                listed.failed.push_back(
                    {modules[i].present ? modules[i].file : modules[i].bundle, result.reason});
            } else if (result.kind == Result::Kind::listed) {
                for (const ClassInfo& info : result.classes) {
                    if (ids.insert(info.classId).second) {
                        listed.plugins.push_back({info, modules[i].file, result.source});
                    }
                }
            }
        }
        return listed;
    }

    const Settings& settings;
    const Progress& progress;
    const HANDLE stop;
    CatalogueCache cache;
    std::vector<FoundModule> modules;
    std::vector<Result> results;
};

std::wstring localAppData() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) &&
        path != nullptr) {
        folder = path;
    }
    // The system asks for this call whether or not the lookup succeeded; a null pointer is
    // allowed.
    CoTaskMemFree(path);
    return folder;
}
} // namespace

const char* sourceName(Source source) {
    switch (source) {
    case Source::moduleinfo:
        return "moduleinfo";
    case Source::scan:
        return "scan";
    case Source::cache:
        return "cache";
    }
    return "moduleinfo";
}

// The environment variable goes before the user's local folder. An empty result means listing
// without a cache file, with the scan answers going to the temporary folder.
std::wstring defaultCacheFolder() {
    const std::wstring named = environmentText(L"PENDREL_CACHE_DIR");
    if (!named.empty()) {
        return named;
    }
    const std::wstring local = localAppData();
    return local.empty() ? local : local + L"\\Pendrel";
}

Settings defaultSettings() {
    Settings settings;
    settings.folders = vst3Folders();
    settings.cacheFolder = defaultCacheFolder();
    settings.worker = remote::workerBesideThisModule();
    return settings;
}

Catalogue listCatalogue(const Settings& settings, const Progress& progress, HANDLE stop,
                        ListingFigures* figures) {
    // The temporary Listing lives until run has returned, so the references it holds stay good
    // throughout.
    return Listing(settings, progress, stop).run(figures);
}

} // namespace pendrel::catalogue
