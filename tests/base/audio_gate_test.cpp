// The audio gate and the fence it stands on: a holder and a block are never
// inside together, a block never waits, a hold waits for the block under way
// but for no more than its bound, is re-entrant on its own thread, and after a
// block that hung neither waits for it again nor lets it touch anything freed.
#include "base/audio_gate.h"
#include "base/process_barrier.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using pendrel::AsymmetricFence;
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

// The store-buffer pattern: one thread writes x and reads y, the other writes
// y and reads x, and the two must not both read 0. `frequentWrite` is how the
// first side writes; the other side always pays AsymmetricFence's rare side.
// Answers the rounds in which both read 0.
template <class FrequentWrite> int storeBufferRounds(int rounds, FrequentWrite frequentWrite) {
    const AsymmetricFence fence;
    std::atomic<bool> x{false};
    std::atomic<bool> y{false};
    std::atomic<int> round{0};
    std::atomic<int> answered{0};
    std::atomic<bool> seenY{false};
    ContendedLines lines;
    std::thread frequent([&] {
        for (int r = 1; r <= rounds; ++r) {
            while (round.load(std::memory_order_acquire) < r) {
                YieldProcessor();
            }
            lines.touch(static_cast<unsigned>(r), r);
            frequentWrite(fence, x);
            seenY.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
            answered.store(r, std::memory_order_release);
        }
    });
    int bothMissed = 0;
    for (int r = 1; r <= rounds; ++r) {
        x.store(false, std::memory_order_relaxed);
        y.store(false, std::memory_order_relaxed);
        round.store(r, std::memory_order_release);
        // A varying head start, so the two meet at every distance.
        for (volatile int spin = 0; spin < (r * 7919) % 400; spin = spin + 1) {
        }
        lines.touch(static_cast<unsigned>(r) + 3, -r);
        y.store(true, std::memory_order_relaxed);
        fence.rareSide();
        const bool seenX = x.load(std::memory_order_relaxed);
        while (answered.load(std::memory_order_acquire) < r) {
            YieldProcessor();
        }
        if (!seenX && !seenY.load(std::memory_order_relaxed)) {
            ++bothMissed;
        }
    }
    frequent.join();
    return bothMissed;
}

// Where the system's barrier on every thread is a stub (Wine) the frequent
// side fences; elsewhere the barrier orders it. Either way, no round misses.
// The same rounds with a plain write on the frequent side show what the test
// finds on this machine when the frequent side neither fences nor is ordered
// by a working barrier (printed, not judged: it depends on the processor).
TEST(AsymmetricFence, AFrequentWriteBeforeItsReadIsSeenOrItSeesTheRareOne) {
    pendrel::test::Watchdog watchdog(120000, "the store-buffer rounds");
    constexpr int kRounds = 20000;
    const int missed =
        storeBufferRounds(kRounds, [](const AsymmetricFence& fence, std::atomic<bool>& flag) {
            fence.frequentStore(flag, true);
        });
    EXPECT_EQ(missed, 0) << "of " << kRounds << " rounds";
    const int plainMissed =
        storeBufferRounds(kRounds, [](const AsymmetricFence&, std::atomic<bool>& flag) {
            flag.store(true, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        });
    std::printf("frequent side fences: %s; with a plain write instead, %d of %d rounds missed\n",
                AsymmetricFence().frequentSideFences() ? "yes" : "no", plainMissed, kRounds);
}

// Blocks try the gate as fast as they can while a holder takes it again and
// again, each hold after a try it has not met yet and a varying head start,
// so the two meet at every distance; each side looks for the other inside for
// a while each time.
TEST(AudioGate, AHolderAndABlockAreNeverInsideTogether) {
    pendrel::test::Watchdog watchdog(120000, "the gate's holds");
    constexpr int kHolds = 100000;
    AudioGate gate;
    std::atomic<bool> blockInside{false};
    std::atomic<bool> holderInside{false};
    std::atomic<bool> done{false};
    std::atomic<int> blocksSawHolder{0};
    std::atomic<long> blocksRun{0};
    std::atomic<long> tries{0};
    ContendedLines lines;
    std::thread audio([&] {
        for (unsigned r = 0; !done.load(std::memory_order_relaxed); ++r) {
            lines.touch(r, static_cast<int>(r));
            tries.store(tries.load(std::memory_order_relaxed) + 1, std::memory_order_release);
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
    int holdsHung = 0;
    long triesSeen = 0;
    for (int h = 0; h < kHolds; ++h) {
        while (tries.load(std::memory_order_acquire) == triesSeen) {
            YieldProcessor();
        }
        triesSeen = tries.load(std::memory_order_acquire);
        for (volatile int spin = 0; spin < (h * 7919) % 300; spin = spin + 1) {
        }
        lines.touch(static_cast<unsigned>(h) + 3, -h);
        GateHold held(gate);
        holdsHung += held.blockHung() ? 1 : 0;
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
    EXPECT_EQ(holdsHung, 0);
    EXPECT_GT(blocksRun.load(), 0);
    EXPECT_EQ(gate.holdsTaken(), static_cast<std::uint64_t>(kHolds));
}

// A block on a thread of its own that stays in until told to leave.
class HeldBlock {
public:
    explicit HeldBlock(AudioGate& gate)
        : in(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          mayLeave(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread([this, &gate] {
              mark = gate.tryEnter();
              SetEvent(in);
              WaitForSingleObject(mayLeave, 60000);
              if (mark != nullptr) {
                  AudioGate::leave(mark);
              }
          }) {}
    ~HeldBlock() {
        join();
        CloseHandle(in);
        CloseHandle(mayLeave);
    }
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;

    // True once the block is in (or was refused: entered() says which).
    bool waitIn() const { return WaitForSingleObject(in, 10000) == WAIT_OBJECT_0; }
    bool entered() const { return mark != nullptr; }
    void letGo() const { SetEvent(mayLeave); }
    void join() {
        letGo();
        if (thread.joinable()) {
            thread.join();
        }
    }
    // The block's own word, which it clears as it leaves.
    const AudioGate::BlockMark* itsMark() const { return mark; }

private:
    HANDLE in;
    HANDLE mayLeave;
    AudioGate::BlockMark* mark = nullptr;
    std::thread thread;
};

bool blockEnters(AudioGate& gate) {
    bool entered = false;
    std::thread([&] { entered = static_cast<bool>(GateTry(gate)); }).join();
    return entered;
}

// While held, a block is refused at once; a hold waits for the block under
// way and ends it for no one else.
TEST(AudioGate, ABlockIsRefusedWhileHeldAndAHoldWaitsForTheBlockUnderWay) {
    pendrel::test::Watchdog watchdog(20000, "a hold against a block");
    AudioGate gate;
    {
        GateHold held(gate);
        EXPECT_FALSE(blockEnters(gate));
    }

    HeldBlock block(gate);
    ASSERT_TRUE(block.waitIn());
    ASSERT_TRUE(block.entered());
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool hung = true;
    std::thread holder([&] {
        GateHold held(gate);
        hung = held.blockHung();
        SetEvent(holding);
    });
    // Still waiting for the block a while later.
    EXPECT_EQ(WaitForSingleObject(holding, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    block.letGo();
    EXPECT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
    holder.join();
    EXPECT_FALSE(hung);
    EXPECT_TRUE(blockEnters(gate));
    CloseHandle(holding);
}

// Plug-in code run under a hold may bring the holding thread back for a hold
// of its own (a message loop): that one neither spins nor waits, and the gate
// opens only when the outermost hold ends. Another thread's hold still waits.
TEST(AudioGate, AHoldIsReEntrantOnItsOwnThreadOnly) {
    pendrel::test::Watchdog watchdog(20000, "a hold inside a hold");
    AudioGate gate;
    HANDLE otherHolds = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::unique_ptr<std::thread> other;
    {
        GateHold outer(gate);
        EXPECT_TRUE(gate.heldByCurrentThread());
        {
            GateHold inner(gate);
            EXPECT_FALSE(inner.blockHung());
            GateHold innermost(gate);
            EXPECT_FALSE(blockEnters(gate));
        }
        EXPECT_TRUE(gate.heldByCurrentThread());
        EXPECT_FALSE(blockEnters(gate)) << "an inner hold opened the gate";
        other = std::make_unique<std::thread>([&] {
            EXPECT_FALSE(gate.heldByCurrentThread());
            GateHold theirs(gate);
            SetEvent(otherHolds);
        });
        EXPECT_EQ(WaitForSingleObject(otherHolds, 100), static_cast<DWORD>(WAIT_TIMEOUT))
            << "another thread's hold went in beside ours";
    }
    EXPECT_EQ(WaitForSingleObject(otherHolds, 10000), WAIT_OBJECT_0);
    other->join();
    EXPECT_FALSE(gate.heldByCurrentThread());
    EXPECT_TRUE(blockEnters(gate));
    EXPECT_EQ(gate.holdsTaken(), 2u) << "the inner holds are not holds of their own";
    CloseHandle(otherHolds);
}

// A block that does not leave: the hold gives up after its bound and says so;
// the gate goes on without that block (later blocks enter, later holds do not
// wait for it again); when it leaves at last it touches only its own word,
// which outlives the gate.
TEST(AudioGate, AHoldWaitsForAHungBlockOnlyItsBoundAndOnlyOnce) {
    pendrel::test::Watchdog watchdog(30000, "holds against a hung block");
    constexpr DWORD kBoundMs = 300;
    auto gate = std::make_unique<AudioGate>(kBoundMs);
    HeldBlock stuck(*gate);
    ASSERT_TRUE(stuck.waitIn());
    ASSERT_TRUE(stuck.entered());

    const ULONGLONG start = GetTickCount64();
    {
        GateHold held(*gate);
        const ULONGLONG waited = GetTickCount64() - start;
        EXPECT_TRUE(held.blockHung());
        EXPECT_GE(waited + 16, kBoundMs) << "gave up before its bound (tick resolution allowed)";
        EXPECT_LT(waited, 10 * kBoundMs);
        EXPECT_FALSE(blockEnters(*gate));
    }
    struct After {
        const char* what;
        bool (*check)(AudioGate&);
    };
    const After afterwards[] = {
        {"a block on another thread enters and leaves",
         [](AudioGate& g) { return blockEnters(g); }},
        {"a later hold does not wait for the stuck block",
         [](AudioGate& g) { return !GateHold(g).blockHung(); }},
        {"another block enters after that hold", [](AudioGate& g) { return blockEnters(g); }},
    };
    for (const After& step : afterwards) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(step.check(*gate));
    }
    // A block under way in the fresh word is waited for as before.
    {
        HeldBlock late(*gate);
        ASSERT_TRUE(late.waitIn());
        ASSERT_TRUE(late.entered());
        HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool hung = true;
        std::thread holder([&] {
            GateHold held(*gate);
            hung = held.blockHung();
            SetEvent(holding);
        });
        EXPECT_EQ(WaitForSingleObject(holding, 100), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the hold went in beside a block of the fresh word";
        late.letGo();
        EXPECT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
        holder.join();
        EXPECT_FALSE(hung);
        CloseHandle(holding);
    }

    // The gate goes (its owner ended) while the stuck block is in; the block
    // leaves afterwards, into its own word, which is still there.
    const AudioGate::BlockMark* word = stuck.itsMark();
    gate.reset();
    EXPECT_TRUE(word->inside.load());
    stuck.join();
    EXPECT_FALSE(word->inside.load());
}

} // namespace
