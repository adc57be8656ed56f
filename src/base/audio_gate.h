// The one thing the audio thread shares with every other thread: the right to
// use the loaded plug-in for a block.
//
// The audio thread only ever *tries* the gate and, when a reconfiguration holds
// it, passes that block through instead of waiting. Other threads take it for a
// pointer swap or for the few plug-in calls that must not overlap a block
// (setupProcessing, setActive/setProcessing); they spin for at most the rest of
// one block. Writers are serialised among themselves by the effect's state lock,
// so the gate never has more than one writer and one reader.
#pragma once

#include <windows.h>

#include <atomic>

namespace pendrel {

class AudioGate {
public:
    AudioGate() = default;
    AudioGate(const AudioGate&) = delete;
    AudioGate& operator=(const AudioGate&) = delete;

    // Audio thread: never waits. The gate is nearly always free: one exchange.
    bool tryEnter() { return !held.exchange(true, std::memory_order_acquire); }
    // Any other thread: waits for the block under way, if any, reading the
    // gate while it is held rather than writing it.
    void enter() {
        for (unsigned spins = 0; held.load(std::memory_order_relaxed) || !tryEnter(); ++spins) {
            if (spins < 64) {
                YieldProcessor();
            } else {
                SwitchToThread();
            }
        }
    }
    void leave() { held.store(false, std::memory_order_release); }

    // For tests and diagnostics only.
    bool isHeld() const { return held.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> held{false};
};

// A writer's hold of the gate, left on every way out.
class GateHold {
public:
    explicit GateHold(AudioGate& held) : gate(held) { gate.enter(); }
    ~GateHold() { gate.leave(); }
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
