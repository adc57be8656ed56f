// A free-running transport: the host tells us no song position or tempo, so
// the position is the count of samples processed since the plug-in was last
// activated, and the system time is the performance counter's (read every so
// many blocks and counted on by samples in between). Tempo and signature carry
// no validity flag; they hold 120 BPM in 4/4 for plug-ins that read them
// regardless.
//
// It writes into a context that lives as long as the plug-in's processing: the
// fields that only change with the rate (the rate, the flags, tempo and
// signature) are written when the rate changes, the rest every block.
#pragma once

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <limits>

namespace pendrel {

class Transport {
public:
    Transport();

    // Back to sample 0: the plug-in was (re)activated. Window thread, no block running.
    void restart();
    // The context of the next block of `numSamples` (its fields as they are
    // at the block's first sample) into `context`, which was zeroed once and
    // is only ever written here; the samples then count as done. Audio thread.
    void next(Steinberg::Vst::ProcessContext& context, double sampleRate,
              Steinberg::int32 numSamples) {
        if (sampleRate != rateSeen) {
            newRate(context, sampleRate);
        }
        context.projectTimeSamples = position;
        context.continousTimeSamples = position;
        // Derived from the sample count, never summed: no error piles up.
        const double quarters = static_cast<double>(position) * quartersPerSample;
        context.projectTimeMusic = quarters;
        if (quarters >= bar + 4.0) {
            findBar(quarters);
        }
        context.barPositionMusic = bar;
        if (nanosecondsPerTick > 0.0) {
            if (++blocksSinceSync >= kResyncBlocks) {
                resync();
            }
            context.systemTime = systemNanoseconds;
        }
        position += numSamples;
        const Steinberg::uint64 fraction =
            systemFraction + static_cast<Steinberg::uint64>(numSamples) * fractionPerSample;
        systemNanoseconds +=
            numSamples * wholePerSample + static_cast<Steinberg::int64>(fraction >> 32);
        systemFraction = fraction & (kFractionOne - 1);
    }

    Steinberg::int64 samples() const { return position; }

private:
    static constexpr int kResyncBlocks = 64;
    static constexpr Steinberg::uint64 kFractionOne = Steinberg::uint64(1) << 32;

    // The fields that follow from the rate, and the factors for it.
    void newRate(Steinberg::Vst::ProcessContext& context, double sampleRate);
    // The 4/4 bar that `quarters` lies in.
    void findBar(double quarters);
    // The performance counter read again.
    void resync();

    Steinberg::int64 position = 0;
    double bar = 0.0; // the quarter note the current 4/4 bar starts on
    // The rate the factors below and the context's rate fields are for; none
    // at first, so the first block writes them whatever its rate.
    double rateSeen = std::numeric_limits<double>::quiet_NaN();
    double quartersPerSample = 0.0;

    // The performance counter, read every so many blocks (it costs a call
    // into the system), and counted on by the samples processed in between:
    // whole nanoseconds plus a binary fraction, in integers.
    double nanosecondsPerTick = 0.0;
    Steinberg::int64 systemNanoseconds = 0; // of the next block
    Steinberg::uint64 systemFraction = 0;   // of a nanosecond, in 2^-32
    Steinberg::int64 wholePerSample = 0;
    Steinberg::uint64 fractionPerSample = 0;
    int blocksSinceSync = 0;
};

} // namespace pendrel
