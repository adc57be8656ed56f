#include "base/posted_timer.h"

#include <chrono>

namespace pendrel {

namespace {
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

PostedTimer::~PostedTimer() {
    stop();
}

bool PostedTimer::start(HWND window, UINT message, DWORD periodMs) {
    ScopedLock hold(guard);
    stopHeld();
    timer = CreateThreadpoolTimer(&PostedTimer::fired, this, nullptr);
    if (timer == nullptr) {
        return false;
    }
    if (window != target) {
        // A tick still waiting for another window says nothing of this one's.
        outstanding.store(false);
    }
    target = window;
    tickMessage = message;
    gapMs = periodMs / 2;
    // Relative due time, in 100 ns units.
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(periodMs) * 10000);
    FILETIME dueTime;
    dueTime.dwLowDateTime = due.LowPart;
    dueTime.dwHighDateTime = due.HighPart;
    SetThreadpoolTimer(timer, &dueTime, periodMs, 0);
    return true;
}

void PostedTimer::stop() {
    ScopedLock hold(guard);
    stopHeld();
}

void PostedTimer::stopHeld() {
    if (timer == nullptr) {
        return;
    }
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    // A tick only posts, and never takes the guard: this wait is short. Once
    // it returns, none is under way and none comes (nor runs our code).
    WaitForThreadpoolTimerCallbacks(timer, TRUE);
    CloseThreadpoolTimer(timer);
    timer = nullptr;
}

bool PostedTimer::running() const {
    ScopedLock hold(guard);
    return timer != nullptr;
}

void PostedTimer::taken() {
    takenAtMs.store(nowMs());
    outstanding.store(false);
}

void CALLBACK PostedTimer::fired(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
    static_cast<PostedTimer*>(context)->fire();
}

void PostedTimer::fire() {
    // One waits already (the window thread is slow, or blocked), or the last
    // was taken too recently to leave the window thread its room.
    const long long now = nowMs();
    if (outstanding.load()) {
        if (now - postedAtMs.load() < kLostAfterMs) {
            return;
        }
        // Not taken for that long: lost, or the window thread is blocked.
        // Either way one more tick is all it gets.
        postedAtMs.store(now);
        if (PostMessageW(target, tickMessage, 0, 0) == FALSE) {
            outstanding.store(false);
        }
        return;
    }
    if (now - takenAtMs.load() < gapMs) {
        return;
    }
    if (outstanding.exchange(true)) {
        return; // another of the pool's threads just posted it
    }
    postedAtMs.store(now);
    if (PostMessageW(target, tickMessage, 0, 0) == FALSE) {
        // A full queue, or a window gone: the next period tries again.
        outstanding.store(false);
    }
}

} // namespace pendrel
