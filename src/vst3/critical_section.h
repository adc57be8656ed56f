// Scoped holders for a Win32 critical section: left on every way out.
#pragma once

#include <windows.h>

namespace pendrel {

class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION& section) : section(section) {
        EnterCriticalSection(&section);
    }
    ~ScopedLock() { LeaveCriticalSection(&section); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CRITICAL_SECTION& section;
};

// Never waits: owns the section only when it was free (or already ours).
class ScopedTryLock {
public:
    explicit ScopedTryLock(CRITICAL_SECTION& section)
        : section(section), owned(TryEnterCriticalSection(&section) != FALSE) {}
    ~ScopedTryLock() {
        if (owned) {
            LeaveCriticalSection(&section);
        }
    }
    ScopedTryLock(const ScopedTryLock&) = delete;
    ScopedTryLock& operator=(const ScopedTryLock&) = delete;
    explicit operator bool() const { return owned; }

private:
    CRITICAL_SECTION& section;
    const bool owned;
};

} // namespace pendrel
