// LoadLibrary and FreeLibrary of a plug-in's module: they run its DllMain,
// and with it its static constructors and destructors, which are foreign code
// like any other. The system's loader takes a fault there itself: the load
// fails (the same error as for a broken file), the unload goes on and unmaps
// the module under whatever of it still runs (its threads, timers, hooks).
// These calls run under the fault guard for what the loader does not take,
// and notice a fault the loader takes, so that the caller can tell a crash
// from a refusal and a module whose end crashed stays mapped for good.
#pragma once

#include <windows.h>

namespace pendrel {

// Loads the module at `path`, an absolute path (anything else is not loaded),
// never through the loader's search. The libraries the module links are found
// in its own folder first (those shipped beside it), then where the system
// keeps its own and beside the program; never in the current folder or the
// PATH. Null when it did not load; `crashed` says whether its DllMain faulted
// on the way.
HMODULE loadModuleFile(const wchar_t* path, bool& crashed);

// Gives back one load of `module`. True when its DllMain faulted as it was
// detached: the module was pinned before the loader could unmap it, and stays
// until the process ends.
bool freeModuleFile(HMODULE module);

} // namespace pendrel
