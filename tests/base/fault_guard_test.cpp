// The guard around calls into code we do not own: what the callee throws is
// caught at the call, what it faults on ends the call, and either way the
// caller goes on as if the call had returned.
#include "base/fault_guard.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using pendrel::Called;
using pendrel::guardedCall;

// Kept out of the optimiser's sight, so each fault happens where it is written.
volatile int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int quotient = 0;

// Deeper than any stack: the bound only keeps the compiler from calling it
// endless.
int recurse(int depth) {
    volatile char room[4096];
    room[0] = static_cast<char>(depth);
    return depth < (1 << 30) ? recurse(depth + 1) + room[0] : room[0];
}

struct Counted {
    static std::atomic<int> alive;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};

struct Case {
    const char* name;
    void (*body)();
    Called outcome;
};

const Case kCases[] = {
    {"returns", [] {}, Called::returned},
    {"throws a standard exception", [] { throw std::runtime_error("plug-in"); }, Called::threw},
    {"throws an object of its own", [] { throw Counted(); }, Called::threw},
    {"writes to address 0", [] { *nowhere = 1; }, Called::crashed},
    {"reads from address 0", [] { (void)*nowhere; }, Called::crashed},
    {"divides by zero", [] { quotient = 1000 / zero; }, Called::crashed},
    {"runs an illegal instruction", [] { __builtin_trap(); }, Called::crashed},
    {"overflows its stack", [] { (void)recurse(0); }, Called::crashed},
};

TEST(FaultGuard, EachEndOfACallIsToldAndTheCallerGoesOn) {
    pendrel::test::Watchdog dog(60000, "guarded calls");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int after = 0;
        EXPECT_EQ(guardedCall([&] { c.body(); }), c.outcome);
        after = 1;
        EXPECT_EQ(after, 1);
        // The exception object went at the call.
        EXPECT_EQ(Counted::alive.load(), 0);
    }
    // A fault after everything else still ends only its own call.
    EXPECT_EQ(guardedCall([] { *nowhere = 2; }), Called::crashed);
    EXPECT_EQ(guardedCall([] {}), Called::returned);
}

// A guarded call that itself guards a call (a plug-in calling back into us,
// and we into it again): a fault ends the innermost one alone.
TEST(FaultGuard, AFaultEndsTheInnermostGuardOnly) {
    pendrel::test::Watchdog dog(60000, "nested guarded calls");
    Called inner = Called::returned;
    int reached = 0;
    const Called outer = guardedCall([&] {
        inner = guardedCall([] { *nowhere = 3; });
        reached = 1;
    });
    EXPECT_EQ(inner, Called::crashed);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(outer, Called::returned);
}

// Guards on two threads at once keep to their own thread.
TEST(FaultGuard, GuardsOnOtherThreadsAreTheirOwn) {
    pendrel::test::Watchdog dog(60000, "guarded calls on two threads");
    std::atomic<int> crashed{0};
    std::atomic<int> returned{0};
    auto run = [&](bool faulting) {
        for (int i = 0; i < 200; ++i) {
            const Called outcome = guardedCall([&] {
                if (faulting) {
                    *nowhere = i;
                }
            });
            (outcome == Called::crashed ? crashed : returned).fetch_add(1);
        }
    };
    std::thread a(run, true);
    std::thread b(run, false);
    a.join();
    b.join();
    EXPECT_EQ(crashed.load(), 200);
    EXPECT_EQ(returned.load(), 200);
}

} // namespace
