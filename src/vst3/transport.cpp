#include "vst3/transport.h"

#include <windows.h>

#include <intrin.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
constexpr int kResyncBlocks = 64;
// The stamp rate is trusted once measured over at least this long.
constexpr double kShortestBaseline = 1e6; // ns

int64 counterTicks() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
} // namespace

Transport::Transport() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
        originTicks = counterTicks();
        originStamp = __rdtsc();
    }
}

int64 Transport::now() {
    const unsigned long long stamp = __rdtsc();
    double time = 0.0;
    if (nanosecondsPerStamp > 0.0 && ++blocksSinceSync < kResyncBlocks && stamp >= syncStamp) {
        time = syncNanoseconds + static_cast<double>(stamp - syncStamp) * nanosecondsPerStamp;
    } else {
        const int64 ticks = counterTicks();
        time = static_cast<double>(ticks) * nanosecondsPerTick;
        const double baseline = static_cast<double>(ticks - originTicks) * nanosecondsPerTick;
        if (baseline >= kShortestBaseline && stamp > originStamp) {
            nanosecondsPerStamp = baseline / static_cast<double>(stamp - originStamp);
        }
        syncNanoseconds = time;
        syncStamp = stamp;
        blocksSinceSync = 0;
    }
    // Never backwards, whatever the scaling got wrong in between.
    int64 result = static_cast<int64>(time);
    if (result < lastTime) {
        result = lastTime;
    }
    lastTime = result;
    return result;
}

void Transport::fill(ProcessContext& context, double sampleRate) {
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    if (nanosecondsPerTick > 0.0) {
        context.systemTime = now();
        context.state |= ProcessContext::kSystemTimeValid;
    }
    // Unflagged, but consistent with each other for plug-ins that read them anyway.
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    if (sampleRate != rateSeen) {
        rateSeen = sampleRate;
        quartersPerSample = sampleRate > 0.0 ? (kTempo / 60.0) / sampleRate : 0.0;
    }
    if (quartersPerSample > 0.0) {
        const double quarters = static_cast<double>(position) * quartersPerSample;
        context.projectTimeMusic = quarters;
        context.barPositionMusic = static_cast<double>(static_cast<int64>(quarters / 4.0)) * 4.0;
    }
}

} // namespace pendrel
