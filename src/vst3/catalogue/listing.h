// One listing of the catalogue: the VST 3 folders walked, each module taken
// from the cache while its file is unchanged, else from its bundle's
// moduleinfo.json, else scanned in worker processes, several at once, each
// with a timeout. A module is marked in the cache before its scan and the mark
// replaced by the result; a failure is tried once more in a fresh process
// (what failed may have been the worker, or the previous module's leftovers).
// A mark an earlier listing left behind (its program ended mid-scan, maybe
// because of the scan) counts as the first failure: the module gets its retry.
// The cache is saved after the pass over what needs no scan and after every
// scan's result. Blocking: it runs on a thread of its own (CatalogueService),
// or in a program with nothing else to do (pendrel-host list).
#pragma once

#include "vst3/catalogue/catalogue.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace pendrel::catalogue {

constexpr DWORD kScanTimeoutMs = 10000;
constexpr unsigned kScansAtOnce = 4;

struct Settings {
    std::vector<std::wstring> folders; // in order
    std::wstring cacheFolder;          // catalogue.json and recent.json; none: no cache
    std::wstring worker;               // pendrel-worker.exe
    DWORD scanTimeoutMs = kScanTimeoutMs;
    unsigned scansAtOnce = kScansAtOnce;
    bool rescan = false; // what the cache holds is not taken (it is written anew)
};

// The VST 3 folders (vst3Folders), the cache folder (PENDREL_CACHE_DIR, else
// %LOCALAPPDATA%\Pendrel) and the worker beside the module this code is in.
Settings defaultSettings();
std::wstring defaultCacheFolder();

struct ListingFigures {
    size_t modules = 0;   // found
    size_t scanned = 0;   // modules that needed a scan
    size_t processes = 0; // worker processes started (retries included)
};

// Told what is known each time more is (after the pass without scans, after
// each scan's result), with the number of modules still to scan.
using Progress = std::function<void(const Catalogue& known, size_t left)>;

// The whole catalogue once every module is known. `stop` (an event; may be
// null) ends it early: running scans are ended and what is known returned.
Catalogue listCatalogue(const Settings& settings, const Progress& progress = {},
                        HANDLE stop = nullptr, ListingFigures* figures = nullptr);

} // namespace pendrel::catalogue
