// Flush-to-zero and denormals-are-zero for the length of a scope: filter and
// reverb tails decaying into silence would otherwise turn denormal and cost
// many times their normal time. The caller's own mode comes back afterwards.
#pragma once

#include <xmmintrin.h>

namespace pendrel {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int kFlushToZero = 0x8000;      // MXCSR.FZ
    static constexpr unsigned int kDenormalsAreZero = 0x0040; // MXCSR.DAZ
    const unsigned int saved;
};

} // namespace pendrel
