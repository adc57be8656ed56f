#include "vst3/remote/handshake.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace pendrel {

TickClock::TickClock() {
    LARGE_INTEGER perSecond;
    QueryPerformanceFrequency(&perSecond);
    frequency = perSecond.QuadPart > 0 ? perSecond.QuadPart : 1;
}

SleepEnd sleepUntil(const WaitHandles& handles, const TickClock& clock, std::int64_t deadline) {
    HANDLE objects[3];
    DWORD count = 0;
    objects[count++] = handles.event;
    DWORD otherAt = MAXDWORD;
    if (handles.other != nullptr) {
        otherAt = count;
        objects[count++] = handles.other;
    }
    DWORD timeout = INFINITE;
    if (deadline != kNoDeadline) {
        const std::int64_t left = deadline - clock.now();
        if (left <= 0) {
            return SleepEnd::deadline;
        }
        const std::int64_t microseconds = clock.toMicroseconds(left) + 1;
        // The timeout is a backstop in whole ms, rounded up: the timer, where
        // it could be armed, ends the sleep on time.
        const std::int64_t milliseconds = (microseconds + 999) / 1000;
        timeout = milliseconds < 0x7FFFFFFF ? static_cast<DWORD>(milliseconds) : 0x7FFFFFFF;
        if (handles.timer != nullptr) {
            LARGE_INTEGER due;
            due.QuadPart = -microseconds * 10; // relative, in 100 ns
            if (SetWaitableTimer(handles.timer, &due, 0, nullptr, nullptr, FALSE)) {
                objects[count++] = handles.timer;
            }
        }
    }
    const DWORD woke = WaitForMultipleObjects(count, objects, FALSE, timeout);
    if (woke == WAIT_OBJECT_0) {
        return SleepEnd::woken;
    }
    if (woke == WAIT_OBJECT_0 + otherAt || woke == WAIT_ABANDONED_0 + otherAt) {
        return SleepEnd::other;
    }
    if (woke == WAIT_FAILED) {
        // Our own handles are broken: waiting again would not sleep.
        return SleepEnd::other;
    }
    // The timer or the timeout. A timer armed for an earlier sleep that ended
    // otherwise may have fired since: only the clock says the deadline passed.
    return deadline != kNoDeadline && clock.now() >= deadline ? SleepEnd::deadline
                                                              : SleepEnd::woken;
}

HANDLE makeDeadlineTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    return timer;
}

} // namespace pendrel
