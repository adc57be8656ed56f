// An asymmetric fence: two threads each write a flag of their own and then read
// the other's (the store-buffer pattern), and at least one of them must see
// the other's write. One side does it very often (the audio thread entering a
// block), the other rarely (a holder of the audio gate), so the rare side pays
// for both where the system lets it.
//
// Where it holds: Windows' FlushProcessWriteBuffers is documented to flush the
// write queue of every processor that runs a thread of the process (an
// interrupt to each, or the processor's own broadcast), so there the frequent
// side only keeps the compiler from moving its read above its write, and the
// rare side pays the barrier (microseconds, more with many busy cores).
// Where it does not: under Wine (and what is built on it) that call is a stub
// that returns at once and orders nothing, so there the frequent side writes
// with a full fence (a locked exchange, some nanoseconds) and the rare side
// fences too. Wine is recognised by the export ntdll.dll has only there,
// wine_get_version. Any other system that stubs the call would go unnoticed:
// it is the one case where the scheme breaks.
#pragma once

#include <atomic>

namespace pendrel {

// Whether FlushProcessWriteBuffers does here what Windows documents (false
// under Wine). Asked once, then remembered; any thread.
bool processBarrierWorks();

// FlushProcessWriteBuffers: once it returns, each write another thread made
// before a read of its own is visible to the caller. Only where
// processBarrierWorks().
void barrierOnEveryThread();

class AsymmetricFence {
public:
    AsymmetricFence() : frequentFences(!processBarrierWorks()) {}

    // The frequent side: `flag = value`, ordered before every read after it.
    void frequentStore(std::atomic<bool>& flag, bool value) const {
        if (frequentFences) {
            (void)flag.exchange(value, std::memory_order_seq_cst);
            return;
        }
        flag.store(value, std::memory_order_relaxed);
        // The barrier of the rare side orders it for the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    // The rare side, between its own write and its read of the other's flag.
    void rareSide() const {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!frequentFences) {
            barrierOnEveryThread();
        }
    }
    // Whether the frequent side pays a fence here.
    bool frequentSideFences() const { return frequentFences; }

private:
    const bool frequentFences;
};

} // namespace pendrel
