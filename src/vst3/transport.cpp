#include "vst3/transport.h"

#include <windows.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
constexpr int kResyncBlocks = 64;

double counterNanoseconds(double nanosecondsPerTick) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * nanosecondsPerTick;
}
} // namespace

Transport::Transport() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
    blocksSinceSync = kResyncBlocks; // the first block reads the counter
}

int64 Transport::now() {
    // Reading the performance counter costs more than the rest of a small
    // block: every kResyncBlocks-th block reads it, the blocks between count
    // on from there by the samples processed (blocks come at the audio rate).
    double time = 0.0;
    if (++blocksSinceSync < kResyncBlocks && nanosecondsPerSample > 0.0 &&
        position >= syncPosition) {
        time = syncNanoseconds + static_cast<double>(position - syncPosition) * nanosecondsPerSample;
    } else {
        time = counterNanoseconds(nanosecondsPerTick);
        syncNanoseconds = time;
        syncPosition = position;
        blocksSinceSync = 0;
    }
    // Never backwards, whatever the counting got wrong in between.
    int64 result = static_cast<int64>(time);
    if (result < lastTime) {
        result = lastTime;
    }
    lastTime = result;
    return result;
}

void Transport::fill(ProcessContext& context, double sampleRate) {
    if (sampleRate != rateSeen) {
        // Divisions cost more than the rest of a small block's context.
        rateSeen = sampleRate;
        quartersPerSample = sampleRate > 0.0 ? (kTempo / 60.0) / sampleRate : 0.0;
        nanosecondsPerSample = sampleRate > 0.0 ? 1e9 / sampleRate : 0.0;
    }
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
    if (quartersPerSample > 0.0) {
        const double quarters = static_cast<double>(position) * quartersPerSample;
        context.projectTimeMusic = quarters;
        context.barPositionMusic = static_cast<double>(static_cast<int64>(quarters / 4.0)) * 4.0;
    }
}

} // namespace pendrel
