// Ticks of a 33 ms period as a window thread's loop sees them: the system's
// WM_TIMER and our posted ticks, side by side, for a few seconds each, with
// no window painting and beside one that asks for its next paint inside its
// WM_PAINT (as an animating plug-in editor does).
#include "base/posted_timer.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// wmain makes a visible popup and a message-only target on one thread, then calls run three times:
// plain, with the popup repainting itself, and plain again. In each run both timers address the
// target, and the loop records their messages in two Arrivals before dispatching. The window
// procedure shares flooding and paints with run as plain globals, which needs no lock because both
// execute on this thread.
constexpr UINT kTick = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
constexpr DWORD kPeriodMs = 33;
constexpr int kSeconds = 3;

bool flooding = false;
long paints = 0;

LRESULT CALLBACK paintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(window, &paint);
        ++paints;
        // Must follow BeginPaint, which empties the update region: the new request then stays
        // pending and brings another WM_PAINT, so the chain feeds itself until flooding is false.
        if (flooding) {
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Arrivals {
    long count = 0;
    double longestGapMs = 0.0;
    Clock::time_point last{};
    void add(Clock::time_point now) {
        // The first arrival has no predecessor, so gaps start with the second: arrivals at 0, 33
        // and 99 ms give 33 and 66, and 66 is kept.
        if (count > 0) {
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            longestGapMs = gap > longestGapMs ? gap : longestGapMs;
        }
        last = now;
        ++count;
    }
};

void run(HWND target, HWND painter, bool flood) {
    flooding = flood;
    paints = 0;
    // Starts the chain of paints when flooding. If this stays the only paint, 1 over 3 s is 0.33
    // and prints as 0.
    InvalidateRect(painter, nullptr, FALSE);
    pendrel::PostedTimer posted;
    posted.start(target, kTick, kPeriodMs);
    SetTimer(target, kTimerId, kPeriodMs, nullptr);
    Arrivals timers, ticks;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(kSeconds);
    while (Clock::now() < end) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The 1 ms timeout lets the loop look at the end time even when no message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            continue;
        }
        if (message.hwnd == target && message.message == WM_TIMER) {
            timers.add(Clock::now());
        } else if (message.hwnd == target && message.message == kTick) {
            ticks.add(Clock::now());
            posted.taken();
        }
        DispatchMessageW(&message);
    }
    posted.stop();
    KillTimer(target, kTimerId);
    flooding = false;
    // Rates use the time really spent, since a dispatch begun just before the end may run past it.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // With fewer than two arrivals there is no gap to show, so the whole run stands in, about 3000
    // ms.
    std::printf("%-22s paints %7.0f/s | WM_TIMER %5.1f/s, longest gap %7.1f ms | posted ticks "
                "%5.1f/s, longest gap %6.1f ms\n",
                flood ? "self-repainting view" : "no paints", paints / seconds,
                timers.count / seconds, timers.count > 1 ? timers.longestGapMs : seconds * 1000,
                ticks.count / seconds, ticks.count > 1 ? ticks.longestGapMs : seconds * 1000);
}

} // namespace

int wmain() {
    WNDCLASSW painting{};
    painting.lpfnWndProc = paintingProc;
    painting.hInstance = GetModuleHandleW(nullptr);
    painting.lpszClassName = L"PendrelTickBenchPainter";
    RegisterClassW(&painting);
    HWND shown =
        CreateWindowExW(0, L"PendrelTickBenchPainter", L"tick bench", WS_POPUP | WS_VISIBLE, 0, 0,
                        320, 240, nullptr, nullptr, painting.hInstance, nullptr);
    HWND target = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  painting.hInstance, nullptr);
    if (shown == nullptr || target == nullptr) {
        std::fprintf(stderr, "tick bench: no window (no display?)\n");
        return 1;
    }
    std::printf("period %lu ms, %d s each\n", static_cast<unsigned long>(kPeriodMs), kSeconds);
    run(target, shown, false);
    run(target, shown, true);
    run(target, shown, false);
    return 0;
}
