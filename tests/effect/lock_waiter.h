// Seeing that a thread is held up by the effect's lock, without timing: a
// thread that waits to enter a critical section changes its LockCount, on
// Windows and under Wine alike (the encodings differ, the change does not).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace pendrel::test {

inline LONG lockCount(CRITICAL_SECTION& section) {
    return *static_cast<volatile LONG*>(&section.LockCount);
}

// Runs `body` on a thread of its own; joined (after `release`, if given) on
// every way out, so a failing assertion cannot leave it running.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread([this, body] {
              body();
              SetEvent(finished);
          }) {}
    ~Worker() {
        if (onExit) {
            onExit();
        }
        join();
        CloseHandle(finished);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    bool done() const { return WaitForSingleObject(finished, 0) == WAIT_OBJECT_0; }
    HANDLE finishedEvent() const { return finished; }
    std::function<void()> onExit; // e.g. let a blocked fixture call go on

private:
    HANDLE finished;
    std::thread thread;
};

// While another thread owns `section` (LockCount then reads `ownedAlone`):
// true once some thread waits to enter it, false if `worker` finished first
// (it was never held up), or after a generous bound.
inline bool waitsForLock(CRITICAL_SECTION& section, LONG ownedAlone, const Worker& worker) {
    for (int polls = 0; polls < 30000; ++polls) {
        if (lockCount(section) != ownedAlone) {
            return true;
        }
        if (WaitForSingleObject(worker.finishedEvent(), 1) == WAIT_OBJECT_0) {
            return false;
        }
    }
    return false;
}

// While another thread owns the effect's state lock: true once some thread
// waits to enter it, false if `worker` finished first, or after a generous bound.
template <class Lock> bool waitsForStateLock(const Lock& lock, const Worker& worker) {
    for (int polls = 0; polls < 30000; ++polls) {
        if (lock.waiters() > 0) {
            return true;
        }
        if (WaitForSingleObject(worker.finishedEvent(), 1) == WAIT_OBJECT_0) {
            return false;
        }
    }
    return false;
}

// A named manual-reset event of this process, for the fixtures' hooks.
class NamedEvent {
public:
    explicit NamedEvent(const char* role)
        : eventName("pendrel-effect-test-" + std::to_string(GetCurrentProcessId()) + "-" + role),
          handle(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str())) {}
    ~NamedEvent() { CloseHandle(handle); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    const std::string& name() const { return eventName; }
    void set() const { SetEvent(handle); }
    bool wait() const { return WaitForSingleObject(handle, 30000) == WAIT_OBJECT_0; }

private:
    std::string eventName;
    HANDLE handle;
};

} // namespace pendrel::test
