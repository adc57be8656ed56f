// The process-wide table of loaded VST 3 module files. Every instance that
// loads the same file shares one LoadLibrary and one InitDll; ExitDll and
// FreeLibrary come when the last of them lets go, except for a module whose
// factory says its components must stay until the process ends. Any thread
// may load or release; the table is locked around its own work, which
// includes InitDll and ExitDll so that no instance uses a half-started module.
#pragma once

#include <windows.h>

namespace pendrel {

enum class ModuleOpen {
    opened,     // loaded (or shared) and started
    notLoaded,  // LoadLibrary failed
    initFailed, // InitDll answered false; nothing is held
};

// One more user of the module at `path`: an absolute path is the key (the
// module's folder is searched for its own libraries); a bare name is loaded
// through the usual search. Null unless the outcome is `opened`.
HMODULE acquireModule(const wchar_t* path, ModuleOpen& outcome);

// The module stays mapped until the process ends, whoever releases it.
void keepModuleLoaded(HMODULE module);

// One user fewer. The last one calls ExitDll (unless told not to: a module
// that was never used as a plug-in) and frees the library, unless the module
// is kept.
void releaseModule(HMODULE module, bool callExitDll);

// Users of the module now (0 when it is not in the table); for tests.
int moduleUsers(HMODULE module);

} // namespace pendrel
