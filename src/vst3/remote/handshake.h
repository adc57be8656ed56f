// One direction of the handshake between our process and a worker: a number in
// shared memory that one side raises and the other waits for.
//
// The waiter spins on the number for a while, then says that it sleeps and
// waits on an event; the raiser sets the event only when the waiter said so.
// Each side writes, then reads what the other wrote (both sequentially
// consistent), so either the waiter sees the new number before it sleeps or the
// raiser sees it sleeping: no wake-up is lost, and a waiter that is still
// spinning costs the raiser no system call. That is what the spin buys: under
// Wine every event call is a round trip to the wine server (about 45 us on the
// machine this was measured on, bench/remote), on Windows a few us.
//
// Both words live in memory the other process may write as it likes: a waiter
// takes neither as more than a reason to look again, and never waits past its
// deadline for either.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace pendrel {

struct alignas(64) SharedNumber {
    std::atomic<std::uint64_t> value;
    std::atomic<std::uint32_t> sleeping; // the waiter is asleep, or about to be, on the event
};
// Lock-free atomics work on memory two processes map: they are plain locked
// instructions on the address, with no lock of the runtime's beside them.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "shared between processes");

// The performance counter: what spins and deadlines are measured in.
class TickClock {
public:
    TickClock();
    std::int64_t now() const {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    }
    std::int64_t fromMicroseconds(std::int64_t microseconds) const {
        return microseconds * frequency / 1000000;
    }
    std::int64_t toMicroseconds(std::int64_t ticks) const { return ticks * 1000000 / frequency; }
    double microsecondsOf(std::int64_t ticks) const {
        return 1e6 * static_cast<double>(ticks) / static_cast<double>(frequency);
    }

private:
    std::int64_t frequency;
};

constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

// The raiser's side: publishes `value` (with everything written before it) and
// wakes the waiter if it sleeps.
inline void raiseNumber(SharedNumber& shared, std::uint64_t value, HANDLE event) {
    shared.value.store(value, std::memory_order_seq_cst);
    if (shared.sleeping.exchange(0, std::memory_order_seq_cst) != 0) {
        SetEvent(event);
    }
}

enum class WaitEnd {
    arrived,  // the number the waiter wanted is there
    timedOut, // the deadline passed first
    other,    // the other handle was signalled (the other process ended, a stop), or a wait failed
};

struct WaitHandles {
    HANDLE event = nullptr; // the raiser sets it (auto-reset)
    HANDLE other = nullptr; // null, or ends the wait when signalled
    HANDLE timer = nullptr; // null, or a waitable timer that keeps a deadline finer than
                            // the system's tick (a plain wait's timeout is whole ms, and on
                            // Windows may end up to a tick late)
};

enum class SleepEnd { woken, other, deadline };

// One sleep on the handles, at most until `deadline` (ticks of `clock`). `woken`
// covers a wake for any reason that is not the other handle or the deadline:
// the caller looks at the number again.
SleepEnd sleepUntil(const WaitHandles& handles, const TickClock& clock, std::int64_t deadline);

// Waits until `arrived(value)` holds for the shared value: spins until
// `spinEnd`, then sleeps on the handles until `deadline` (both in ticks of
// `clock`; kNoDeadline for none). Allocates nothing; the spin reads the clock
// every 16 looks.
template <typename Arrived>
WaitEnd waitForNumber(SharedNumber& shared, const Arrived& arrived, const WaitHandles& handles,
                      const TickClock& clock, std::int64_t spinEnd, std::int64_t deadline) {
    for (unsigned look = 0;; ++look) {
        if (arrived(shared.value.load(std::memory_order_acquire))) {
            return WaitEnd::arrived;
        }
        if ((look & 15) == 0 && clock.now() >= spinEnd) {
            break;
        }
        YieldProcessor();
    }
    for (;;) {
        shared.sleeping.store(1, std::memory_order_seq_cst);
        if (arrived(shared.value.load(std::memory_order_seq_cst))) {
            shared.sleeping.store(0, std::memory_order_relaxed);
            return WaitEnd::arrived;
        }
        const SleepEnd end = sleepUntil(handles, clock, deadline);
        // Raised or not, the flag is down again: a raise that saw it up set
        // the event, which a later sleep takes and looks again.
        shared.sleeping.store(0, std::memory_order_relaxed);
        if (arrived(shared.value.load(std::memory_order_acquire))) {
            return WaitEnd::arrived;
        }
        if (end == SleepEnd::other) {
            return WaitEnd::other;
        }
        if (end == SleepEnd::deadline) {
            return WaitEnd::timedOut;
        }
    }
}

// A waitable timer for WaitHandles::timer: high resolution where the system
// has one (Windows 10 1803 on), else a plain one. Null when neither is made.
HANDLE makeDeadlineTimer();

} // namespace pendrel
