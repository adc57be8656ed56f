#include "effect/state_lock.h"

namespace pendrel {

StateLock::StateLock() : mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

StateLock::~StateLock() {
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
}

void StateLock::owned() {
    owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    depth = 1;
}

bool StateLock::tryEnter() {
    if (heldByCurrentThread()) {
        ++depth;
        return true;
    }
    const DWORD result = WaitForSingleObject(mutex, 0);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        return false;
    }
    owned();
    return true;
}

void StateLock::enter() {
    if (tryEnter()) {
        return;
    }
    waiting.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) {
            break;
        }
        if (result == WAIT_FAILED) {
            // No message queue to watch (should not happen): wait plainly.
            WaitForSingleObject(mutex, INFINITE);
            break;
        }
        // Only sent messages are dispatched: posted ones stay queued for the
        // thread's own loop, so nothing the host queued runs inside our wait.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    waiting.fetch_sub(1, std::memory_order_relaxed);
    owned();
}

void StateLock::leave() {
    if (--depth == 0) {
        owner.store(0, std::memory_order_relaxed);
        ReleaseMutex(mutex);
    }
}

} // namespace pendrel
