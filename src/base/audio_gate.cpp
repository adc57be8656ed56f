#include "base/audio_gate.h"

#include <new>

namespace pendrel {

namespace {

constexpr unsigned kYields = 64;
// Up to here the holder gives its processor away but stays ready: the block
// under way ends within a block's length, and every moment the gate stays
// closed after it is a block that passes through unprocessed. Past it the
// block is late already, and the holder sleeps between its looks.
constexpr ULONGLONG kReadyMs = 50;

} // namespace

AudioGate::AudioGate(DWORD hungBlockMs)
    : state(reinterpret_cast<std::uintptr_t>(new BlockMark)), hungMs(hungBlockMs) {}

AudioGate::~AudioGate() {
    delete reinterpret_cast<BlockMark*>(state.load(std::memory_order_acquire) & ~kClosed);
}

AudioGate::Held AudioGate::hold() {
    const DWORD self = GetCurrentThreadId();
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return Held::clear;
    }
    std::uintptr_t open = state.load(std::memory_order_relaxed) & ~kClosed;
    for (unsigned spins = 0; !state.compare_exchange_weak(
             open, open | kClosed, std::memory_order_seq_cst, std::memory_order_relaxed);
         ++spins) {
        // Held by another thread (or a spurious failure): wait for it to open.
        open &= ~kClosed;
        if (spins < kYields) {
            YieldProcessor();
        } else {
            SwitchToThread();
        }
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
    holds.store(holds.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    fence.rareSide();
    const auto* mark = reinterpret_cast<const BlockMark*>(open);
    if (waitForBlock(*mark)) {
        return Held::clear;
    }
    // The stuck block keeps its mark for good; blocks from now on mark a new
    // one, which is all later holds look at. Without memory for one, later
    // holds wait the bound again.
    if (auto* fresh = new (std::nothrow) BlockMark) {
        state.store(reinterpret_cast<std::uintptr_t>(fresh) | kClosed, std::memory_order_relaxed);
    }
    return Held::blockHung;
}

void AudioGate::release() {
    if (--depth > 0) {
        return;
    }
    owner.store(0, std::memory_order_relaxed);
    // What the holder changed is seen by the block that finds the gate open.
    state.store(state.load(std::memory_order_relaxed) & ~kClosed, std::memory_order_release);
}

bool AudioGate::waitForBlock(const BlockMark& mark) const {
    if (!mark.inside.load(std::memory_order_acquire)) {
        return true;
    }
    const ULONGLONG start = GetTickCount64();
    for (unsigned spins = 0;; ++spins) {
        if (!mark.inside.load(std::memory_order_acquire)) {
            return true;
        }
        if (spins < kYields) {
            YieldProcessor();
            continue;
        }
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= hungMs) {
            return false;
        }
        if (waited < kReadyMs) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
}

} // namespace pendrel
