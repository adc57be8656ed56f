// A timer whose ticks reach a window as posted messages. The system's WM_TIMER
// is made only when a thread's queue holds nothing else, after WM_PAINT: a
// window that invalidates itself inside its own WM_PAINT (an editor that
// repaints as it draws) keeps a paint waiting for ever, and every WM_TIMER of
// that thread starves. Posted messages come before input, paints and timers,
// so ticks posted from a thread-pool timer keep coming.
//
// Because they come first, they are bounded: one tick is outstanding at a
// time (the next is posted only once the window thread has said it took the
// last, `taken`), so a slow or blocked window thread finds one waiting, never
// a pile; and after a tick it is left at least half a period for its other
// messages, so ticks slower than their period cannot hold off its input and
// paints, nor a loop that drains the queue. A tick not taken for
// kLostAfterMs counts as lost (a loop of someone else's that removed it
// without dispatching it) and is posted again: a window thread blocked for
// long finds at most one more tick per that time.
#pragma once

#include "base/critical_section.h"

#include <windows.h>

#include <atomic>

namespace pendrel {

class PostedTimer {
public:
    static constexpr long long kLostAfterMs = 2000;

    PostedTimer() = default;
    ~PostedTimer(); // stop()
    PostedTimer(const PostedTimer&) = delete;
    PostedTimer& operator=(const PostedTimer&) = delete;

    // Any thread: posts `message` (wParam and lParam 0) to `window` every
    // `periodMs`, the first one period from now. A timer running already is
    // started anew. False when the system gave no timer.
    bool start(HWND window, UINT message, DWORD periodMs);
    // Any thread: once it returns, nothing more is posted. A tick posted before
    // may still wait in the window's queue.
    void stop();
    bool running() const;

    // The window thread, when a tick is done with (also one that arrives after
    // stop): the next may be posted.
    void taken();

private:
    static void CALLBACK fired(PTP_CALLBACK_INSTANCE instance, void* context, PTP_TIMER timer);
    void fire();
    void stopHeld() PENDREL_REQUIRES(guard);

    mutable CriticalSection guard; // start and stop; never taken by a tick
    PTP_TIMER timer PENDREL_GUARDED_BY(guard) = nullptr;
    // Written by start before the timer is set, read by the pool's thread.
    HWND target = nullptr;
    UINT tickMessage = 0;
    long long gapMs = 0;
    std::atomic<bool> outstanding{false};
    std::atomic<long long> takenAtMs{0};  // steady clock, when the last tick was taken
    std::atomic<long long> postedAtMs{0}; // and when the one outstanding was posted
};

} // namespace pendrel
