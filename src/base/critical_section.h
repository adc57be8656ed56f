// A Win32 critical section that initialises and deletes itself, and scoped
// holds of it that are left on every way out. A capability for the compiler's
// thread-safety analysis: fields it guards say so (PENDREL_GUARDED_BY).
#pragma once

#include "base/thread_annotations.h"

#include <windows.h>

namespace pendrel {

class PENDREL_CAPABILITY("mutex") CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() PENDREL_ACQUIRE() { EnterCriticalSection(&section); }
    bool tryEnter() PENDREL_TRY_ACQUIRE(true) { return TryEnterCriticalSection(&section) != FALSE; }
    void leave() PENDREL_RELEASE() { LeaveCriticalSection(&section); }

    // For tests that watch a thread wait for it.
    CRITICAL_SECTION& native() { return section; }

private:
    CRITICAL_SECTION section;
};

class PENDREL_SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(CriticalSection& held) PENDREL_ACQUIRE(held) : lock(held) { lock.enter(); }
    ~ScopedLock() PENDREL_RELEASE() { lock.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& lock;
};

// Never waits: owns the section only when it was free (or already ours).
class PENDREL_SCOPED_CAPABILITY ScopedTryLock {
public:
    explicit ScopedTryLock(CriticalSection& tried) PENDREL_TRY_ACQUIRE(true, tried)
        : lock(tried), owned(tried.tryEnter()) {}
    ~ScopedTryLock() PENDREL_RELEASE() {
        if (owned) {
            lock.leave();
        }
    }
    ScopedTryLock(const ScopedTryLock&) = delete;
    ScopedTryLock& operator=(const ScopedTryLock&) = delete;
    explicit operator bool() const { return owned; }

private:
    CriticalSection& lock;
    const bool owned;
};

} // namespace pendrel
