#include "vst3/transport.h"

#include <windows.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
}

Transport::Transport() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
}

void Transport::fill(ProcessContext& context, double sampleRate) const {
    context = ProcessContext{};
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    if (nanosecondsPerTick > 0.0) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        context.systemTime =
            static_cast<int64>(static_cast<double>(now.QuadPart) * nanosecondsPerTick);
        context.state |= ProcessContext::kSystemTimeValid;
    }
    // Unflagged, but consistent with each other for plug-ins that read them anyway.
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    if (sampleRate > 0.0) {
        const double quarters = static_cast<double>(position) / sampleRate * (kTempo / 60.0);
        context.projectTimeMusic = quarters;
        context.barPositionMusic = static_cast<double>(static_cast<int64>(quarters / 4.0)) * 4.0;
    }
}

} // namespace pendrel
