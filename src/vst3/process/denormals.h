// Flush-to-zero and denormals-are-zero for the length of a scope: filter and
// reverb tails decaying into silence would otherwise turn denormal and cost
// many times their normal time. The caller's own mode comes back afterwards.
#pragma once

#include <xmmintrin.h>

namespace pendrel {

class ScopedFlushDenormals {
public:
    // Writing the mode waits for the floating-point work in flight, so a mode
    // that has both bits already is left alone.
    ScopedFlushDenormals() : saved(_mm_getcsr()), changed((saved & kBoth) != kBoth) {
        if (changed) {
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
    const unsigned int saved;
    bool changed; // and not restored yet
};

} // namespace pendrel
