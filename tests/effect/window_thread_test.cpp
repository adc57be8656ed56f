// The window-thread service on its own: hand-overs from another thread that
// outlive what they were handed to. The owner of a window thread (the effect)
// may end on the window thread while another thread waits there for it, and
// the window thread itself may end before its owner does.
#include "effect/threads/window_thread.h"
#include "hosted_effect.h"
#include "lock_waiter.h"
#include "watchdog.h"

#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

constexpr DWORD kBoundMs = 60000;
constexpr unsigned char kPoison = 0xDD;

// The owner lives in memory of the test's, poisoned the moment it has ended: a
// hand-over that touched it afterwards would read the poison as pointers and
// fault, instead of reading stale memory that happens to look right.
struct PoisonedOwner {
    alignas(WindowThread) unsigned char room[sizeof(WindowThread)];
    WindowThread* owner = new (room) WindowThread();

    void end() {
        owner->~WindowThread();
        std::memset(room, kPoison, sizeof room);
    }
};

// A hand-over waits for the window thread, which first runs work queued before
// it: that work ends the owner (as a queued teardown ends the effect), and the
// hand-over's work is dropped with it. The hand-over times out and returns
// without touching the owner.
TEST(WindowThreadHandOver, AHandOverWhoseOwnerEndsMeanwhileTouchesNothingOfIt) {
    Watchdog dog(kBoundMs, "hand-overs whose owner ends on the window thread");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PoisonedOwner memory;
        WindowThread* owner = memory.owner;
        ASSERT_TRUE(owner->start(GetModuleHandleW(nullptr)));

        NamedEvent ready("window-thread-caller-ready");
        NamedEvent go("window-thread-caller-go");
        HWND callerWindow = nullptr;
        bool ran = false;
        WindowThread::Handed handed = WindowThread::Handed::done;
        Worker caller([&] {
            callerWindow = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, GetModuleHandleW(nullptr), nullptr);
            ready.set();
            if (go.wait()) {
                handed = owner->hand([&] { ran = true; }, WindowThread::Untaken::stays);
            }
            DestroyWindow(callerWindow);
        });
        caller.onExit = [&] { go.set(); };
        ASSERT_TRUE(ready.wait());
        ASSERT_NE(callerWindow, nullptr);

        bool ended = false;
        owner->post([&] {
            // Answered only from inside the caller's wait: its work is queued
            // behind this task by then.
            SendMessageW(callerWindow, WM_NULL, 0, 0);
            memory.end();
            ended = true;
        });
        go.set();
        ASSERT_TRUE(pumpUntil([&] { return caller.done(); }));
        caller.join();

        EXPECT_TRUE(ended);
        EXPECT_FALSE(ran) << "work of an owner that had ended ran";
        EXPECT_EQ(handed, WindowThread::Handed::queued);
    }
}

// The thread that started the service has ended, and its window with it:
// nothing posted reaches it. The first hand-over says so (once, until a post
// gets through), is taken back at once, and from then on the service counts as
// one without a loop: what is queued stays queued, and a stand-in runs it.
TEST(WindowThreadHandOver, WorkForAWindowThreadThatEndedIsSaidOnceAndLeftToAStandIn) {
    Watchdog dog(kBoundMs, "hand-overs to a window thread that ended");
    WindowThread service;
    bool started = false;
    std::thread([&] { started = service.start(GetModuleHandleW(nullptr)); }).join();
    ASSERT_TRUE(started);
    int said = 0;
    service.setUnreachableHook([&] { ++said; });

    bool handedRan = false;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(service.hand([&] { handedRan = true; }, WindowThread::Untaken::stays),
              WindowThread::Handed::declined);
    EXPECT_LT(GetTickCount64() - start, 3000u) << "waited for a thread that has ended";
    EXPECT_FALSE(handedRan) << "taken back, it is the caller's to run";
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(service.hasNoLoop());

    std::vector<int> order;
    service.post([&] { order.push_back(1); });
    service.post([&] { order.push_back(2); });
    EXPECT_EQ(said, 1) << "said again before a post got through";
    EXPECT_TRUE(order.empty());
    service.runPending(); // this thread, standing in
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(handedRan);
}

} // namespace
