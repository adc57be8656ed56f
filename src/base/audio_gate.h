// The one thing the audio thread shares with every other thread: the right to
// use the loaded plug-in for a block.
//
// The audio thread only ever *tries* the gate and, when a reconfiguration holds
// it, passes that block through instead of waiting. Other threads hold it for a
// pointer swap or for the few plug-in calls that must not overlap a block
// (setupProcessing, setActive/setProcessing, a restart, a flush of edits);
// they wait for the rest of the block under way, and for no more than a bound.
//
// A block marks that it is in (a word of its own, the gate's current mark),
// then looks whether the gate is held; a holder closes the gate, then looks
// whether a block is in. Each writes, then reads what the other wrote: an
// asymmetric fence (base/process_barrier.h) makes at least one see the other.
// On Windows the holder pays for both with the system's barrier on every
// thread and the block writes and reads plainly; under Wine, where that
// barrier is a stub, the block's write is a locked exchange (some ns a block)
// and the holder fences too.
//
// A block that does not leave within the bound hangs (plug-in code that never
// returns): the hold then goes on without it and says so (Held::blockHung).
// Its mark is retired, not freed: the block writes it when it leaves, if ever,
// and nothing else of the gate. Later blocks mark a fresh word, later holds
// look only at that one, so the stuck block is not waited for again. The host
// runs one block at a time, from whichever thread, so one word serves every
// block; one stuck in a retired word is not among them, and the next block
// (on another thread) marks the fresh word.
//
// A hold is re-entrant on the thread that holds it (plug-in code run under a
// hold may bring that thread back into a hold of its own, through a message
// loop): the inner hold neither spins nor waits.
#pragma once

#include "base/process_barrier.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace pendrel {

class AudioGate {
public:
    // How long a hold waits for the block under way before it takes it for
    // hung: far beyond the longest block an honest plug-in takes (a block of
    // 8192 samples lasts 186 ms at 44.1 kHz; a first block that sets up its
    // buffers lazily, some hundred ms more), and short of the 5 s after which
    // Windows shows the windows of a thread that does not dispatch as not
    // responding (the holder is the host's window thread).
    static constexpr DWORD kHungBlockMs = 3000;

    explicit AudioGate(DWORD hungBlockMs = kHungBlockMs);
    ~AudioGate(); // when no block and no holder is in; a retired mark stays
    AudioGate(const AudioGate&) = delete;
    AudioGate& operator=(const AudioGate&) = delete;

    // The audio thread's word: in a block or not. On a cache line of its own.
    struct alignas(64) BlockMark {
        std::atomic<bool> inside{false};
    };

    // Audio thread: never waits. The mark the block holds, or null while the
    // gate is held.
    BlockMark* tryEnter() {
        const std::uintptr_t seen = state.load(std::memory_order_acquire);
        if ((seen & kClosed) != 0) {
            return nullptr;
        }
        auto* mark = reinterpret_cast<BlockMark*>(seen);
        fence.frequentStore(mark->inside, true);
        // Closed meanwhile, or its mark retired: the block does not go in.
        if (state.load(std::memory_order_acquire) != seen) {
            mark->inside.store(false, std::memory_order_relaxed);
            return nullptr;
        }
        return mark;
    }
    // Touches the mark alone: the gate may be gone when a hung block leaves.
    static void leave(BlockMark* mark) { mark->inside.store(false, std::memory_order_release); }

    enum class Held {
        clear,     // no block is in
        blockHung, // the block under way did not leave within the bound: it is still in
    };
    // Any other thread: waits for another thread's hold, then for the block
    // under way, if any, for at most the bound. Re-entrant: within a hold of
    // the same thread it answers `clear` at once.
    Held hold();
    void release();

    bool heldByCurrentThread() const {
        return owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
    }
    // Outermost holds taken so far (for tests and benchmarks).
    std::uint64_t holdsTaken() const { return holds.load(std::memory_order_relaxed); }
    // Whether a block pays a fence to enter here (under Wine).
    bool blocksFence() const { return fence.frequentSideFences(); }

private:
    static constexpr std::uintptr_t kClosed = 1; // BlockMarks are aligned: bit 0 is free
    // False when the block in `mark` has not left within the bound.
    bool waitForBlock(const BlockMark& mark) const;

    // The mark blocks use now, with kClosed while a thread holds the gate.
    // Blocks read it; holders write it.
    std::atomic<std::uintptr_t> state;
    const AsymmetricFence fence;
    const DWORD hungMs;
    // The holder's: who holds it and how often (re-entered).
    std::atomic<DWORD> owner{0};
    int depth = 0;                       // written by the owner only
    std::atomic<std::uint64_t> holds{0}; // written by the owner only
};

// A holder's hold of the gate, given back on every way out.
class GateHold {
public:
    explicit GateHold(AudioGate& held) : gate(held), outcome(held.hold()) {}
    ~GateHold() { gate.release(); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

    // The block under way hangs: it is in the plug-in still, and the holder
    // must leave alone whatever it uses.
    bool blockHung() const { return outcome == AudioGate::Held::blockHung; }

private:
    AudioGate& gate;
    const AudioGate::Held outcome;
};

// The audio thread's attempt; owns the gate only when it was free. Ends by
// touching its mark alone.
class GateTry {
public:
    explicit GateTry(AudioGate& tried) : mark(tried.tryEnter()) {}
    ~GateTry() {
        if (mark != nullptr) {
            AudioGate::leave(mark);
        }
    }
    GateTry(const GateTry&) = delete;
    GateTry& operator=(const GateTry&) = delete;
    explicit operator bool() const { return mark != nullptr; }

private:
    AudioGate::BlockMark* const mark;
};

} // namespace pendrel
