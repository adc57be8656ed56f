// The catalogue as a process knows it: one for every effect in the process,
// listed on a thread of its own (never the window thread) and read by anyone
// at any time without waiting for a listing. A listing starts when asked
// (refresh: the panel opens, the Browse menu is shown, "Rescan plug-ins") and
// hands over what it knows as it goes; one asked for while another runs
// follows it.
//
// The service lives until the process ends (it is never destroyed, so no
// static destructor of a program can pull it from under its thread), and its
// thread holds a reference on the module its code is in (Pendrel.ae), given
// back as the thread ends, so a host that frees the library meanwhile does not
// unmap code that still runs. Every effect holds a CatalogueUse: when the last
// one goes, a listing under way is stopped (its scans ended) and waited for,
// a bounded time, so no listing goes on in a process that is ending (a thread
// killed in the system's calls by the process's end can leave the end waiting
// for a lock it held).
#pragma once

#include "base/critical_section.h"
#include "base/kernel_handle.h"
#include "base/thread_annotations.h"
#include "vst3/catalogue/catalogue.h"

#include <windows.h>

#include <cstddef>

namespace pendrel::catalogue {

struct CatalogueView {
    Catalogue catalogue;
    size_t left = 0;      // modules still to scan in the listing under way
    bool running = false; // a listing is under way
    bool listed = false;  // one has ended since the process started
};

class CatalogueService {
public:
    static CatalogueService& shared();

    // Starts a listing unless one runs (then another follows it, a rescan if
    // either asks for one). `rescan`: the cache is not taken. Any thread.
    void refresh(bool rescan = false) PENDREL_EXCLUDES(guard);
    // A copy of what is known now. Any thread.
    CatalogueView view() PENDREL_EXCLUDES(guard);
    // Until no listing runs, or `boundMs` passed: false then. For tests and
    // for a program that waits for its answer.
    bool waitIdle(DWORD boundMs);

    // Through CatalogueUse. Any thread.
    void enter() PENDREL_EXCLUDES(guard);
    void leave() PENDREL_EXCLUDES(guard);

private:
    CatalogueService();
    static DWORD WINAPI threadMain(void* self);
    void listUntilDone() PENDREL_EXCLUDES(guard);

    CriticalSection guard;
    Catalogue known PENDREL_GUARDED_BY(guard);
    size_t left PENDREL_GUARDED_BY(guard) = 0;
    bool running PENDREL_GUARDED_BY(guard) = false;
    bool listedOnce PENDREL_GUARDED_BY(guard) = false;
    bool again PENDREL_GUARDED_BY(guard) = false; // asked for while one ran
    bool rescanAsked PENDREL_GUARDED_BY(guard) = false;
    int users PENDREL_GUARDED_BY(guard) = 0;
    // Set while no listing runs; set to stop the one under way. Events: their
    // own synchronisation.
    const KernelHandle idle;
    const KernelHandle stop;
};

// How long the last effect's end waits for a listing to stop: its scans are
// ended at once, and a walk or a read stops at its next module.
constexpr DWORD kListingStopBoundMs = 3000;

// One user of the shared service, for its lifetime (an effect).
class CatalogueUse {
public:
    CatalogueUse() { CatalogueService::shared().enter(); }
    ~CatalogueUse() { CatalogueService::shared().leave(); }
    CatalogueUse(const CatalogueUse&) = delete;
    CatalogueUse& operator=(const CatalogueUse&) = delete;
};

} // namespace pendrel::catalogue
