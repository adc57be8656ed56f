// A free-running transport: the host tells us no song position or tempo, so
// the position is the count of samples processed since the plug-in was last
// activated, and the system time is the performance counter's (read every so
// many blocks and counted on by samples in between). Tempo and signature carry
// no validity flag; they hold 120 BPM in 4/4 for plug-ins that read them
// regardless.
#pragma once

#include <pluginterfaces/vst/ivstprocesscontext.h>

namespace pendrel {

class Transport {
public:
    Transport();

    // Back to sample 0: the plug-in was (re)activated. Window thread, no block running.
    void restart();
    // The context of the next block, into a zeroed `context`. Audio thread.
    void fill(Steinberg::Vst::ProcessContext& context, double sampleRate);
    // The block's samples are done. Audio thread.
    void advance(Steinberg::int32 numSamples);

    Steinberg::int64 samples() const { return position; }

private:
    // Per block, everything counts on by additions: conversions and
    // divisions would cost more than the rest of a small block's context.
    Steinberg::int64 position = 0;
    double quarters = 0.0; // the position in quarter notes at 120 BPM
    double bar = 0.0;      // the quarter note the current 4/4 bar starts on
    double rateSeen = 0.0; // the rate the factors below are for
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
