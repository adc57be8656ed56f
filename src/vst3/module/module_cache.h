// The process-wide table of loaded VST 3 module files. Every instance that
// loads the same file shares one LoadLibrary and one InitDll; ExitDll and
// FreeLibrary come when the last of them lets go, except for a module whose
// factory says its components must stay until the process ends. Any thread
// may load or release. The table is locked only around its own bookkeeping,
// never across the module's code (DllMain, InitDll, ExitDll), which may run
// a message loop in which another effect loads a module: a load of another
// file goes on meanwhile; one of the same file on another thread waits until
// the module is started (or ended), and one from inside its own InitDll on
// the same thread shares it as it is.
#pragma once

#include <windows.h>

namespace pendrel {

enum class ModuleOpen {
    opened,     // loaded (or shared) and started
    notLoaded,  // LoadLibrary failed
    initFailed, // InitDll answered false; nothing is held
    crashed, // its DllMain or InitDll (or an earlier end) crashed: the module is never used again
};

// One use of a module in the table: move-only, given back when reset or
// destroyed. The last use out calls ExitDll (unless the module was never used
// as a plug-in: see release) and frees the library, unless the module is kept.
class ModuleRef {
public:
    ModuleRef() = default;
    ~ModuleRef() { reset(); }
    ModuleRef(ModuleRef&& other) noexcept : module(other.module) { other.module = nullptr; }
    ModuleRef& operator=(ModuleRef&& other) noexcept;
    ModuleRef(const ModuleRef&) = delete;
    ModuleRef& operator=(const ModuleRef&) = delete;

    HMODULE get() const { return module; }
    explicit operator bool() const { return module != nullptr; }

    // Gives the use back now.
    void reset() { (void)release(true); }
    // Gives it back; the last use calls ExitDll only when `callExitDll` (a
    // module whose GetPluginFactory was never called has nothing to end).
    // True when that end crashed (ExitDll, or DllMain as the library was
    // freed): the module then stays mapped for good, as its code may still be
    // referenced, and is never used again.
    bool release(bool callExitDll);
    // The module stays mapped until the process ends, whoever gives it back.
    void keepLoaded() const;

private:
    friend ModuleRef acquireModule(const wchar_t* path, ModuleOpen& outcome);
    explicit ModuleRef(HMODULE loaded) : module(loaded) {}

    HMODULE module = nullptr;
};

// One more use of the module at `path`, an absolute path to a .vst3 file
// (isLoadableModulePath; anything else is `notLoaded` without a look at the
// file), normalised as the key. The module's own folder is searched for the
// libraries it links, never the current folder or the PATH. Empty unless the
// outcome is `opened`.
ModuleRef acquireModule(const wchar_t* path, ModuleOpen& outcome);

// Users of the module now (0 when it is not in the table); for tests.
int moduleUsers(HMODULE module);

} // namespace pendrel
