// The one thing the audio thread shares with every other thread: the right to
// use the loaded plug-in for a block.
//
// The audio thread only ever *tries* the gate and, when a reconfiguration holds
// it, passes that block through instead of waiting. Other threads hold it for a
// pointer swap or for the few plug-in calls that must not overlap a block
// (setupProcessing, setActive/setProcessing); they wait for at most the rest of
// one block.
//
// The audio thread says that it is in a block, then looks whether the gate is
// held: a plain write and a plain read. A processor may make the read before
// its write is visible to others, so a holder closes the gate, then has a
// barrier run on every thread of the process (barrierOnEveryThread), and only
// then reads whether a block is in. Either the block's read came after the
// barrier and sees the gate closed, or its write came before and the holder
// sees it. So the fence that a block would otherwise pay is paid by the
// holder, which comes rarely (a swap, a setup, a restart, a flush of edits).
// The host runs one block at a time, from whichever thread: the gate has one
// reader.
#pragma once

#include "base/process_barrier.h"

#include <windows.h>

#include <atomic>

namespace pendrel {

class AudioGate {
public:
    AudioGate() = default;
    AudioGate(const AudioGate&) = delete;
    AudioGate& operator=(const AudioGate&) = delete;

    // Audio thread: never waits.
    bool tryEnter() {
        inBlock.store(true, std::memory_order_relaxed);
        // Kept in this order by the compiler; the holder's barrier keeps it
        // for the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (closed.load(std::memory_order_acquire)) {
            inBlock.store(false, std::memory_order_relaxed);
            return false;
        }
        return true;
    }
    void leave() { inBlock.store(false, std::memory_order_release); }

    // Any other thread: waits for another holder, then for the block under
    // way, if any.
    void hold() {
        for (unsigned spins = 0; closed.exchange(true, std::memory_order_acq_rel); ++spins) {
            pause(spins);
        }
        barrierOnEveryThread();
        for (unsigned spins = 0; inBlock.load(std::memory_order_acquire); ++spins) {
            pause(spins);
        }
    }
    void release() { closed.store(false, std::memory_order_release); }

private:
    static void pause(unsigned spins) {
        if (spins < 64) {
            YieldProcessor();
        } else {
            SwitchToThread();
        }
    }

    std::atomic<bool> inBlock{false}; // written by the audio thread only
    std::atomic<bool> closed{false};  // written by holders only
};

// A holder's hold of the gate, given back on every way out.
class GateHold {
public:
    explicit GateHold(AudioGate& held) : gate(held) { gate.hold(); }
    ~GateHold() { gate.release(); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    AudioGate& gate;
};

// The audio thread's attempt; owns the gate only when it was free.
class GateTry {
public:
    explicit GateTry(AudioGate& tried) : gate(tried), owned(tried.tryEnter()) {}
    ~GateTry() {
        if (owned) {
            gate.leave();
        }
    }
    GateTry(const GateTry&) = delete;
    GateTry& operator=(const GateTry&) = delete;
    explicit operator bool() const { return owned; }

private:
    AudioGate& gate;
    const bool owned;
};

} // namespace pendrel
