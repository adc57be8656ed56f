// Flush-to-zero and denormals-are-zero for the length of a scope: filter and
// reverb tails decaying into silence would otherwise turn denormal and cost
// many times their normal time. The caller's own mode comes back afterwards.
#pragma once

#include <xmmintrin.h>

#include <atomic>

namespace pendrel {

// The mode the audio thread had when a block last began. The plug-in's mode
// is written from it at once, so that the write does not wait for the thread's
// own mode to be read first (the read, its test and the write in a chain cost
// a few nanoseconds a block); a block that finds the mode changed puts it
// right before anything computes. The audio thread's own: atomic only
// because a host may move its blocks to another thread, never to two at once.
struct FlushModeMemo {
    // The mode a thread starts in; only modes read from a thread are stored,
    // so whatever is written from it is a valid mode.
    std::atomic<unsigned int> lastSeen{0x1F80};
};

class ScopedFlushDenormals {
public:
    // Writing the mode waits for the floating-point work in flight, so a mode
    // that has both bits already is left alone.
    explicit ScopedFlushDenormals(FlushModeMemo& memo) {
        const unsigned int expected = memo.lastSeen.load(std::memory_order_relaxed);
        saved = _mm_getcsr();
        changed = needsBoth(expected);
        if (changed) {
            _mm_setcsr(expected | kBoth);
        }
        if (saved != expected) {
            memo.lastSeen.store(saved, std::memory_order_relaxed);
            changed = needsBoth(saved);
            _mm_setcsr(saved | kBoth);
        }
    }
    ~ScopedFlushDenormals() { restore(); }
    // The caller's mode back before the scope ends; the end then does nothing.
    void restore() {
        if (changed) {
            _mm_setcsr(saved);
            changed = false;
        }
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int kFlushToZero = 0x8000;      // MXCSR.FZ
    static constexpr unsigned int kDenormalsAreZero = 0x0040; // MXCSR.DAZ
    static constexpr unsigned int kBoth = kFlushToZero | kDenormalsAreZero;
    static bool needsBoth(unsigned int mode) { return (mode & kBoth) != kBoth; }
    unsigned int saved; // the caller's mode
    bool changed;       // and not restored yet
};

} // namespace pendrel
