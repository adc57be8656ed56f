// Ticks posted to a window: one outstanding at a time, the next only once the
// last was taken and after a gap for the thread's other messages, none once
// stopped.
#include "base/posted_timer.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using pendrel::PostedTimer;
using pendrel::test::Watchdog;
using Clock = std::chrono::steady_clock;

constexpr UINT kTick = WM_APP + 7;
constexpr DWORD kPeriodMs = 20;
constexpr DWORD kBoundMs = 10000;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class TickWindow : public testing::Test {
protected:
    void SetUp() override {
        window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        timer.stop();
        DestroyWindow(window);
    }

    // Takes one tick out of the queue (without saying so to the timer), if
    // one waits.
    bool removeTick() {
        MSG message;
        return PeekMessageW(&message, window, kTick, kTick, PM_REMOVE) != FALSE;
    }
    // Waits for the next tick, at most `boundMs`; true when one came.
    bool nextTick(DWORD boundMs = kBoundMs) {
        const Clock::time_point start = Clock::now();
        while (!removeTick()) {
            if (msSince(start) >= boundMs) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
        }
        return true;
    }
    // How many ticks arrive within `ms` (the thread watching, never taking).
    int ticksWithin(DWORD ms) {
        int count = 0;
        const Clock::time_point start = Clock::now();
        while (msSince(start) < ms) {
            count += removeTick() ? 1 : 0;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
        }
        return count + (removeTick() ? 1 : 0);
    }

    HWND window = nullptr;
    PostedTimer timer;
};

// A window thread that is slow, or blocked, finds one tick when it comes
// back, however many periods went by.
TEST_F(TickWindow, ATickNotTakenIsTheOnlyOneEverPosted) {
    Watchdog dog(kBoundMs * 2, "a tick not taken");
    ASSERT_TRUE(timer.start(window, kTick, kPeriodMs));
    ASSERT_TRUE(nextTick());
    EXPECT_EQ(ticksWithin(15 * kPeriodMs), 0) << "posted again before it was taken";
    timer.taken();
    ASSERT_TRUE(nextTick()) << "taken, and the next never came";
    EXPECT_EQ(ticksWithin(15 * kPeriodMs), 0);
}

// A tick that a loop of someone else's took out of the queue without
// dispatching it is lost: after a while, and only then, another comes.
TEST_F(TickWindow, ALostTickIsPostedAgainAfterAWhileAndOnlyOnce) {
    Watchdog dog(kBoundMs * 2, "a lost tick");
    ASSERT_TRUE(timer.start(window, kTick, kPeriodMs));
    ASSERT_TRUE(nextTick()); // removed, never taken
    const Clock::time_point lost = Clock::now();
    ASSERT_TRUE(nextTick(kBoundMs)) << "the timer went quiet for good";
    EXPECT_GE(msSince(lost), PostedTimer::kLostAfterMs - 2 * static_cast<long long>(kPeriodMs));
    EXPECT_EQ(ticksWithin(PostedTimer::kLostAfterMs / 2), 0) << "more than one came";
}

// Whatever the window thread's handler takes (none, part of a period, more
// than one), the ticks go on, and each comes at least half a period after the
// last was taken: the thread keeps room for its input and paints, which
// posted messages would hold off.
TEST_F(TickWindow, TheNextTickComesOnceTakenAndLeavesTheThreadAGap) {
    Watchdog dog(kBoundMs * 3, "ticks taken");
    ASSERT_TRUE(timer.start(window, kTick, kPeriodMs));
    ASSERT_TRUE(nextTick());
    // Handlers of 0 to 57 ms: the last tick is taken at every phase of the period.
    for (DWORD handlerMs = 0; handlerMs < 3 * kPeriodMs; handlerMs += 3) {
        SCOPED_TRACE(handlerMs);
        const Clock::time_point working = Clock::now();
        while (msSince(working) < handlerMs) {
            // the handler's work
        }
        timer.taken();
        const Clock::time_point taken = Clock::now();
        ASSERT_TRUE(nextTick());
        // Both clocks round to milliseconds: that is the slack.
        EXPECT_GE(msSince(taken), static_cast<long long>(kPeriodMs / 2) - 2);
    }
}

// Stopped from the window's thread or another one while ticks come: nothing
// is posted once stop returns, and a timer started again ticks again.
TEST_F(TickWindow, NothingIsPostedOnceStopped) {
    Watchdog dog(kBoundMs * 2, "a stopped timer");
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "stopped on another thread" : "stopped on the window's thread");
        ASSERT_TRUE(timer.start(window, kTick, kPeriodMs));
        EXPECT_TRUE(timer.running());
        ASSERT_TRUE(nextTick());
        timer.taken();
        if (elsewhere) {
            std::thread([&] { timer.stop(); }).join();
        } else {
            timer.stop();
        }
        EXPECT_FALSE(timer.running());
        // One may have been posted before stop returned; none after it.
        removeTick();
        timer.taken();
        EXPECT_EQ(ticksWithin(10 * kPeriodMs), 0) << "ticked after stop";
    }
    ASSERT_TRUE(timer.start(window, kTick, kPeriodMs));
    EXPECT_TRUE(nextTick());
}

} // namespace
