/*
 * Runs listings one after another on a single background thread and keeps the latest result for
 * view to copy. The flags under guard decide who does what: refresh starts a thread when running
 * is false and otherwise sets again, which listUntilDone checks before it ends. The idle event
 * follows running, so that waitIdle can wait without the lock.
 */
#include "vst3/catalogue/catalogue_service.h"

#include "vst3/catalogue/listing.h"

#include <utility>

namespace pendrel::catalogue {

// Both events are reset by hand: idle starts set, as nothing runs yet, and releases every waiter.
CatalogueService::CatalogueService()
    : idle(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CatalogueService& CatalogueService::shared() {
    // Never destroyed: its thread may run while the program ends.
    static CatalogueService* const service = new CatalogueService();
    return *service;
}

void CatalogueService::refresh(bool rescan) {
    {
        ScopedLock hold(guard);
        // Kept until a listing takes it, so a plain request that comes later does not cancel a
        // rescan.
        rescanAsked = rescanAsked || rescan;
        // Asked for again: a stop asked for by the last effect's end no
        // longer stands.
        ResetEvent(stop.get());
        if (running) {
            again = true;
            return;
        }
        running = true;
        ResetEvent(idle.get());
    }
    // The thread's hold on our module keeps its code mapped until it ends.
    HMODULE self = nullptr;
    const bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                           reinterpret_cast<LPCWSTR>(&CatalogueService::threadMain),
                                           &self) != FALSE;
    HANDLE thread = pinned ? CreateThread(nullptr, 0, threadMain, self, 0, nullptr) : nullptr;
    if (thread != nullptr) {
        CloseHandle(thread);
        return;
    }
    // No thread took over the reference, so it goes back here; idle is set again or waiters would
    // hang until their bound.
    if (pinned) {
        FreeLibrary(self);
    }
    ScopedLock hold(guard);
    running = false;
    again = false;
    SetEvent(idle.get());
}

CatalogueView CatalogueService::view() {
    ScopedLock hold(guard);
    return CatalogueView{known, left, running, listedOnce};
}

void CatalogueService::enter() {
    ScopedLock hold(guard);
    ++users;
}

void CatalogueService::leave() {
    {
        ScopedLock hold(guard);
        if (--users > 0) {
            return;
        }
        // Otherwise the thread would follow the stopped listing with another.
        again = false;
        SetEvent(stop.get());
    }
    waitIdle(kListingStopBoundMs);
}

bool CatalogueService::waitIdle(DWORD boundMs) {
    return WaitForSingleObject(idle.get(), boundMs) == WAIT_OBJECT_0;
}

DWORD WINAPI CatalogueService::threadMain(void* module) {
    // Behind the window and audio threads, its reads too: it is never urgent.
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    shared().listUntilDone();
    // Releases and exits in one system call: after a plain FreeLibrary there might be no code left
    // to return to.
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

void CatalogueService::listUntilDone() {
    for (;;) {
        Settings settings = defaultSettings();
        {
            ScopedLock hold(guard);
            settings.rescan = std::exchange(rescanAsked, false);
        }
        Catalogue listed = listCatalogue(
            settings,
            [this](const Catalogue& sofar, size_t toScan) {
                ScopedLock hold(guard);
                known = sofar;
                left = toScan;
            },
            stop.get());
        ScopedLock hold(guard);
        known = std::move(listed);
        left = 0;
        listedOnce = true;
        // Checked and acted on under one lock: a refresh either sets again in time or finds
        // running false and starts a new thread.
        if (!std::exchange(again, false)) {
            running = false;
            SetEvent(idle.get());
            return;
        }
    }
}

} // namespace pendrel::catalogue
