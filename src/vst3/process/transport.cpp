#include "vst3/process/transport.h"

#include <windows.h>

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr double kTempo = 120.0;
} // namespace

Transport::Transport(ProcessContext& context, double sampleRate) {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        nanosecondsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
    setRate(context, sampleRate);
}

void Transport::restart(ProcessContext& context) {
    // The system time goes on from where it was; the next block reads the
    // counter again.
    syncedNanoseconds = systemTimeAt(position);
    syncedPosition = 0;
    position = 0;
    findBar(context, 0.0);
    blocksToSync = 0;
}

void Transport::setRate(ProcessContext& context, double sampleRate) {
    // The system time goes on from where the old rate had it.
    syncedNanoseconds = systemTimeAt(position);
    syncedPosition = position;
    rate = sampleRate;
    quartersPerSample = sampleRate > 0.0 ? (kTempo / 60.0) / sampleRate : 0.0;
    nanosecondsPerSample = sampleRate > 0.0 && nanosecondsPerTick > 0.0 ? 1e9 / sampleRate : 0.0;
    // The music position is the sample position at the rate in force.
    findBar(context, static_cast<double>(position) * quartersPerSample);

    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    if (nanosecondsPerTick > 0.0) {
        context.state |= ProcessContext::kSystemTimeValid;
    }
    context.sampleRate = sampleRate;
    // Unflagged, but consistent with each other for plug-ins that read them anyway.
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
}

void Transport::still(const ProcessContext& running, ProcessContext& out) const {
    out = running;
    out.state &= ~static_cast<uint32>(ProcessContext::kPlaying);
    out.projectTimeSamples = position;
    out.continousTimeSamples = position;
    const double quarters = static_cast<double>(position) * quartersPerSample;
    out.projectTimeMusic = quarters;
    out.barPositionMusic = std::floor(quarters / 4.0) * 4.0;
    out.systemTime = systemTimeAt(position);
}

void Transport::findBar(ProcessContext& context, double quarters) {
    nextBar = std::floor(quarters / 4.0) * 4.0 + 4.0;
    context.barPositionMusic = nextBar - 4.0;
}

void Transport::resync() {
    blocksToSync = kResyncBlocks;
    if (nanosecondsPerTick <= 0.0) {
        return;
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto counted = static_cast<int64>(static_cast<double>(now.QuadPart) * nanosecondsPerTick);
    // Never backwards, whatever the counting between got wrong.
    const int64 counting = systemTimeAt(position);
    syncedNanoseconds = counted > counting ? counted : counting;
    syncedPosition = position;
}

} // namespace pendrel
