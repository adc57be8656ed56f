#include "vst3/process/transport.h"

#include <windows.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
constexpr int kResyncBlocks = 64;
constexpr uint64 kFractionOne = uint64(1) << 32;
} // namespace

Transport::Transport() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
    blocksSinceSync = kResyncBlocks; // the first block reads the counter
}

void Transport::restart() {
    position = 0;
    quarters = 0.0;
    bar = 0.0;
    blocksSinceSync = kResyncBlocks;
}

void Transport::fill(ProcessContext& context, double sampleRate) {
    if (sampleRate != rateSeen) {
        rateSeen = sampleRate;
        quartersPerSample = sampleRate > 0.0 ? (kTempo / 60.0) / sampleRate : 0.0;
        const double nanoseconds = sampleRate > 0.0 ? 1e9 / sampleRate : 0.0;
        wholePerSample = static_cast<int64>(nanoseconds);
        fractionPerSample =
            static_cast<uint64>((nanoseconds - static_cast<double>(wholePerSample)) * kFractionOne);
        // The music position is the sample position at the rate in force.
        quarters = static_cast<double>(position) * quartersPerSample;
        bar = static_cast<double>(static_cast<int64>(quarters / 4.0)) * 4.0;
    }
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    if (nanosecondsPerTick > 0.0) {
        if (++blocksSinceSync >= kResyncBlocks) {
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            const auto counted =
                static_cast<int64>(static_cast<double>(now.QuadPart) * nanosecondsPerTick);
            // Never backwards, whatever the counting between got wrong.
            if (counted > systemNanoseconds) {
                systemNanoseconds = counted;
                systemFraction = 0;
            }
            blocksSinceSync = 0;
        }
        context.systemTime = systemNanoseconds;
        context.state |= ProcessContext::kSystemTimeValid;
    }
    // Unflagged, but consistent with each other for plug-ins that read them anyway.
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.projectTimeMusic = quarters;
    context.barPositionMusic = bar;
}

void Transport::advance(int32 numSamples) {
    position += numSamples;
    quarters += static_cast<double>(numSamples) * quartersPerSample;
    while (quarters >= bar + 4.0) {
        bar += 4.0;
    }
    const uint64 fraction = systemFraction + static_cast<uint64>(numSamples) * fractionPerSample;
    systemNanoseconds += numSamples * wholePerSample + static_cast<int64>(fraction >> 32);
    systemFraction = fraction & (kFractionOne - 1);
}

} // namespace pendrel
