// The effect's second lock: it serialises every use of the plug-in record that
// is not a block (loads and unloads, state, rate, block size, activation, the
// editor, the name). The audio thread never takes it.
//
// Recursive, because plug-in code that runs a message loop (licence dialogs,
// modal windows) can bring the same thread back into the effect. A thread that
// waits for it goes on dispatching messages *sent* to it, so a plug-in or host
// that sends to the waiting window thread from the thread holding the lock
// cannot deadlock the two.
#pragma once

#include "base/thread_annotations.h"

#include <windows.h>

#include <atomic>

namespace pendrel {

class PENDREL_CAPABILITY("mutex") StateLock {
public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    void enter() PENDREL_ACQUIRE();
    bool tryEnter() PENDREL_TRY_ACQUIRE(true);
    // enter(), but for at most `timeoutMs`; false when it was not had by then.
    bool enterFor(DWORD timeoutMs) PENDREL_TRY_ACQUIRE(true);
    void leave() PENDREL_RELEASE();
    // For work that runs where the analysis cannot follow the hold (a lambda
    // handed over, a callback): says the calling thread holds it, and stops
    // the program when it does not (in builds with thread checks).
    void assertHeld() const PENDREL_ASSERT_CAPABILITY(this);

    bool heldByCurrentThread() const {
        return owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
    }
    // How often the calling thread holds it (0 when it does not).
    int depthOfCurrentThread() const { return heldByCurrentThread() ? depth : 0; }

    // For tests and diagnostics only: threads waiting to enter.
    int waiters() const { return waiting.load(std::memory_order_relaxed); }

private:
    void owned();
    bool wait(DWORD timeoutMs);

    HANDLE mutex;
    std::atomic<DWORD> owner{0};
    int depth = 0; // written by the owner only
    std::atomic<int> waiting{0};
};

} // namespace pendrel
