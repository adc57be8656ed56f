// pendrel-worker.exe --scan <module> --out <file>: the worker as the
// catalogue's scanner. It loads the module through the module table (as a
// plug-in is loaded), lists its effect classes with what moduleinfo.json would
// say of them (name, vendor, category, subcategories, version, class id) and
// their kind as the menu of a module's effects decides it, writes that to the
// file (vst3/catalogue/scan_answer.h), unloads the module and ends with a
// status that says how it went. A module that hangs is ended by the one that
// started the scan; one that crashes outside our guard ends this process.
#pragma once

namespace pendrel::worker {

// Whether the command line asks for a scan (its first argument is --scan).
bool scanAsked(int count, const wchar_t* const* arguments);

// The scan the command line asks for; the process's exit status.
unsigned runScan(int count, const wchar_t* const* arguments);

} // namespace pendrel::worker
