// Flush-to-zero and denormals-are-zero for the length of a scope: filter and
// reverb tails decaying into silence would otherwise turn denormal and cost
// many times their normal time. The caller's own mode comes back afterwards.
#pragma once

#include <xmmintrin.h>

namespace pendrel {

namespace mode {

// The thread's floating-point mode, read into memory and written from memory
// as it lies there. A write from a value that was just stored (what
// _mm_setcsr makes of a value in a register) waits for that store, and on
// some processors costs tens of nanoseconds more, depending on where the code
// lies; written from memory that was not just written, it costs no more than
// a read.
inline void read(unsigned int& into) {
#if defined(_MSC_VER) && !defined(__clang__)
    into = _mm_getcsr();
#else
    asm volatile("stmxcsr %0" : "=m"(into));
#endif
}

inline void write(const unsigned int& from) {
#if defined(_MSC_VER) && !defined(__clang__)
    _mm_setcsr(from);
#else
    asm volatile("ldmxcsr %0" : : "m"(from) : "memory");
#endif
}

} // namespace mode

// The mode the audio thread had when a block last began, and that mode with
// both bits. The plug-in's mode is written from it at once, so that the write
// waits neither for the thread's own mode to be read nor for a store; a block
// that finds the mode changed puts it right before anything computes. The
// audio thread's own, as the rest of a block's state is.
struct FlushModeMemo {
    // The mode a thread starts in; only modes read from a thread are stored,
    // so whatever is written from here is a valid mode.
    unsigned int host = 0x1F80;
    unsigned int flushed = 0x1F80 | 0x8040;
};

class ScopedFlushDenormals {
public:
    // Writing the mode waits for the floating-point work in flight, so a mode
    // that has both bits already is left alone.
    explicit ScopedFlushDenormals(FlushModeMemo& memo) {
        mode::read(saved);
        changed = needsBoth(memo.host);
        if (changed) {
            mode::write(memo.flushed);
        }
        if (saved != memo.host) {
            memo.host = saved;
            memo.flushed = saved | kBoth;
            changed = needsBoth(saved);
            mode::write(memo.flushed);
        }
    }
    ~ScopedFlushDenormals() { restore(); }
    // The caller's mode back before the scope ends; the end then does nothing.
    void restore() {
        if (changed) {
            mode::write(saved);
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
    unsigned int saved; // the caller's mode, as read: written back from here
    bool changed;       // and not restored yet
};

} // namespace pendrel
