// The audio gate and the barrier it stands on: a holder and a block are never
// inside together, a block never waits, and a holder waits for the block
// under way.
#include "base/audio_gate.h"
#include "base/process_barrier.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using pendrel::AudioGate;
using pendrel::GateHold;
using pendrel::GateTry;

// Cache lines both threads write, ahead of the write that matters: each
// write then misses, and the one that matters waits behind them in the
// processor's write queue, where a later read overtakes it. Without them the
// overtaking is rare; with them, frequent.
class ContendedLines {
public:
    void touch(unsigned round, int mark) {
        for (unsigned line = 0; line < kLines; ++line) {
            words[line * kStride + (round & 15u)].store(mark, std::memory_order_relaxed);
        }
    }

private:
    static constexpr unsigned kLines = 32;
    static constexpr unsigned kStride = 16; // one cache line apart
    std::vector<std::atomic<int>> words = std::vector<std::atomic<int>>(kLines * kStride + 16);
};

// The store-buffer test: one thread writes x and reads y, the other writes y,
// runs the barrier and reads x. Without the barrier both may read 0.
TEST(ProcessBarrier, AThreadsWriteBeforeItsReadIsSeenOrItSeesOurs) {
    pendrel::test::Watchdog watchdog(120000, "the store-buffer rounds");
    constexpr int kRounds = 20000;
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<int> round{0};
    std::atomic<int> answered{0};
    std::atomic<int> seenY{0};
    ContendedLines lines;
    std::thread other([&] {
        for (int r = 1; r <= kRounds; ++r) {
            while (round.load(std::memory_order_acquire) < r) {
                YieldProcessor();
            }
            lines.touch(static_cast<unsigned>(r), r);
            x.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            seenY.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
            answered.store(r, std::memory_order_release);
        }
    });
    int bothZero = 0;
    for (int r = 1; r <= kRounds; ++r) {
        x.store(0, std::memory_order_relaxed);
        y.store(0, std::memory_order_relaxed);
        round.store(r, std::memory_order_release);
        // A varying head start, so the two meet at every distance.
        for (volatile int spin = 0; spin < (r * 7919) % 400; spin = spin + 1) {
        }
        lines.touch(static_cast<unsigned>(r) + 3, -r);
        y.store(1, std::memory_order_relaxed);
        pendrel::barrierOnEveryThread();
        const int seenX = x.load(std::memory_order_relaxed);
        while (answered.load(std::memory_order_acquire) < r) {
            YieldProcessor();
        }
        if (seenX == 0 && seenY.load(std::memory_order_relaxed) == 0) {
            ++bothZero;
        }
    }
    other.join();
    EXPECT_EQ(bothZero, 0) << "of " << kRounds << " rounds";
}

// Blocks try the gate as fast as they can while a holder takes it again and
// again; each side looks for the other inside for a while each time.
TEST(AudioGate, AHolderAndABlockAreNeverInsideTogether) {
    pendrel::test::Watchdog watchdog(120000, "the gate's holds");
    constexpr int kHolds = 20000;
    AudioGate gate;
    std::atomic<bool> blockInside{false};
    std::atomic<bool> holderInside{false};
    std::atomic<bool> done{false};
    std::atomic<int> blocksSawHolder{0};
    std::atomic<long> blocksRun{0};
    ContendedLines lines;
    std::thread audio([&] {
        for (unsigned r = 0; !done.load(std::memory_order_relaxed); ++r) {
            lines.touch(r, static_cast<int>(r));
            GateTry entered(gate);
            if (!entered) {
                continue;
            }
            blockInside.store(true, std::memory_order_relaxed);
            for (int look = 0; look < 200; ++look) {
                if (holderInside.load(std::memory_order_relaxed)) {
                    blocksSawHolder.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
            blockInside.store(false, std::memory_order_relaxed);
            blocksRun.fetch_add(1, std::memory_order_relaxed);
        }
    });
    int holdsSawBlock = 0;
    for (int h = 0; h < kHolds; ++h) {
        lines.touch(static_cast<unsigned>(h) + 3, -h);
        GateHold held(gate);
        holderInside.store(true, std::memory_order_relaxed);
        for (int look = 0; look < 200; ++look) {
            if (blockInside.load(std::memory_order_relaxed)) {
                ++holdsSawBlock;
                break;
            }
        }
        holderInside.store(false, std::memory_order_relaxed);
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(holdsSawBlock, 0);
    EXPECT_EQ(blocksSawHolder.load(), 0);
    EXPECT_GT(blocksRun.load(), 0);
}

// While held, a block is refused at once; a hold waits for the block under
// way and ends it for no one else.
TEST(AudioGate, ABlockIsRefusedWhileHeldAndAHoldWaitsForTheBlockUnderWay) {
    pendrel::test::Watchdog watchdog(20000, "a hold against a block");
    AudioGate gate;
    {
        GateHold held(gate);
        bool entered = true;
        std::thread([&] { entered = static_cast<bool>(GateTry(gate)); }).join();
        EXPECT_FALSE(entered);
    }

    HANDLE blockIn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE blockMayEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread audio([&] {
        GateTry entered(gate);
        EXPECT_TRUE(static_cast<bool>(entered));
        SetEvent(blockIn);
        WaitForSingleObject(blockMayEnd, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(blockIn, 10000), WAIT_OBJECT_0);
    std::thread holder([&] {
        GateHold held(gate);
        SetEvent(holding);
    });
    // Still waiting for the block a while later.
    EXPECT_EQ(WaitForSingleObject(holding, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(blockMayEnd);
    EXPECT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
    audio.join();
    holder.join();
    EXPECT_TRUE(static_cast<bool>(GateTry(gate)));
    for (HANDLE event : {blockIn, blockMayEnd, holding}) {
        CloseHandle(event);
    }
}

} // namespace
