/*
 * Fills each block's time fields from running counters. For a block, fill() comes first, since it
 * refreshes the per-sample factors when the rate changes, and advance() then uses them to step the
 * counters to the next block. System time is interpolated by samples and corrected from the
 * performance counter.
 */
#include "vst3/transport.h"

#include <windows.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
constexpr int kResyncBlocks = 64;
} // namespace

Transport::Transport() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
    blocksSinceSync = kResyncBlocks; // the first block reads the counter
}

// The system time is kept, but the full block count makes the next fill() read the counter again.
void Transport::restart() {
    position = 0;
    quarters = 0.0;
    blocksSinceSync = kResyncBlocks;
}

void Transport::fill(ProcessContext& context, double sampleRate) {
    if (sampleRate != rateSeen) {
        rateSeen = sampleRate;
        // At 48000 Hz this is 2 / 48000, so 24000 samples make one quarter. A rate of zero or less
        // stops music and system time from counting on, while the sample position still advances.
        quartersPerSample = sampleRate > 0.0 ? (kTempo / 60.0) / sampleRate : 0.0;
        nanosecondsPerSample = sampleRate > 0.0 ? 1e9 / sampleRate : 0.0;
        // The music position is the sample position at the rate in force.
        quarters = static_cast<double>(position) * quartersPerSample;
    }
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    if (nanosecondsPerTick > 0.0) {
        if (++blocksSinceSync >= kResyncBlocks) {
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            const double counted = static_cast<double>(now.QuadPart) * nanosecondsPerTick;
            // Never backwards, whatever the counting between got wrong.
            if (counted > systemNanoseconds) {
                systemNanoseconds = counted;
            }
            blocksSinceSync = 0;
        }
        // Without a usable counter frequency this is skipped and the time stays unflagged.
        context.systemTime = static_cast<int64>(systemNanoseconds);
        context.state |= ProcessContext::kSystemTimeValid;
    }
    // Unflagged, but consistent with each other for plug-ins that read them anyway.
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.projectTimeMusic = quarters;
    // The cast drops the fraction to find the bar's start: 9.5 quarters give 2.375 bars, so 2, so
    // 8.0.
    context.barPositionMusic = static_cast<double>(static_cast<int64>(quarters * 0.25)) * 4.0;
}

void Transport::advance(int32 numSamples) {
    position += numSamples;
    const double samples = static_cast<double>(numSamples);
    quarters += samples * quartersPerSample;
    systemNanoseconds += samples * nanosecondsPerSample;
}

} // namespace pendrel
