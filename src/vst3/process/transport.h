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
        if (quarters >= nextBar) {
            findBar(quarters);
        }
        context.barPositionMusic = nextBar - 4.0;
        if (++blocksSinceSync >= kResyncBlocks) {
            resync();
        }
        context.systemTime = systemTimeNow();
        position += numSamples;
    }
    Steinberg::int64 samples() const { return position; }

private:
    static constexpr int kResyncBlocks = 64;

    // The fields that follow from the rate, and the factors for it.
    void newRate(Steinberg::Vst::ProcessContext& context, double sampleRate);
    // The counter's time at the last reading, counted on by the samples
    // since (a few blocks' worth: exact to the nanosecond).
    Steinberg::int64 systemTimeNow() const {
        return syncedNanoseconds +
               static_cast<Steinberg::int64>(static_cast<double>(position - syncedPosition) *
                                             nanosecondsPerSample);
    }
    // The 4/4 bar that `quarters` lies in.
    void findBar(double quarters);
    // The performance counter read again.
    void resync();

    Steinberg::int64 position = 0;
    double nextBar = 4.0; // the quarter note the next 4/4 bar starts on
    // The rate the factors below and the context's rate fields are for; none
    // at first, so the first block writes them whatever its rate.
    double rateSeen = std::numeric_limits<double>::quiet_NaN();
    double quartersPerSample = 0.0;

    // The performance counter, read every so many blocks (it costs a call
    // into the system) and counted on by samples in between; all 0 when the
    // system has no counter (the context then says its time is not valid).
    double nanosecondsPerTick = 0.0;
    double nanosecondsPerSample = 0.0;
    Steinberg::int64 syncedNanoseconds = 0; // at the sample below
    Steinberg::int64 syncedPosition = 0;
    int blocksSinceSync = 0;
};

} // namespace pendrel
