/*
 * Builds a recursive lock from an unnamed Win32 mutex, with the owner's thread id and a depth
 * beside it, so re-entry only counts and leaves the mutex alone.
 */
#include "effect/threads/state_lock.h"

#include "effect/threads/window_thread.h"

#include <cstdio>
#include <cstdlib>

namespace pendrel {

StateLock::StateLock() : mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

StateLock::~StateLock() {
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
}

void StateLock::owned() {
    // Relaxed order is enough: a thread finds its own id here only if it stored it itself.
    owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    depth = 1;
}

bool StateLock::tryEnter() {
    if (heldByCurrentThread()) {
        ++depth;
        return true;
    }
    const DWORD result = WaitForSingleObject(mutex, 0);
    // An abandoned mutex now belongs to this thread too, so it counts as entered and must be
    // released.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        return false;
    }
    owned();
    return true;
}

void StateLock::enter() {
    if (!tryEnter()) {
        wait(INFINITE);
    }
}

bool StateLock::enterFor(DWORD timeoutMs) {
    return tryEnter() || wait(timeoutMs);
}

bool StateLock::wait(DWORD timeoutMs) {
    waiting.fetch_add(1, std::memory_order_relaxed);
    // Only sent messages are dispatched meanwhile: posted ones stay queued for
    // the thread's own loop, so nothing the host queued runs inside our wait.
    const bool had = waitDispatchingSent(mutex, timeoutMs);
    waiting.fetch_sub(1, std::memory_order_relaxed);
    if (had) {
        owned();
    }
    return had;
}

void StateLock::assertHeld() const {
#ifdef PENDREL_THREAD_CHECKS
    if (!heldByCurrentThread()) {
        std::fprintf(stderr, "pendrel: work on the plug-in record without its lock\n");
        std::fflush(stderr);
        std::abort();
    }
#endif
}

void StateLock::leave() {
    if (--depth == 0) {
        // Cleared before the release: afterwards the next owner may already have stored its id,
        // which a late 0 would wipe out.
        owner.store(0, std::memory_order_relaxed);
        ReleaseMutex(mutex);
    }
}

} // namespace pendrel
