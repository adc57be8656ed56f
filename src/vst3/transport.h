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
    double rateSeen = 0.0; // the rate the two factors below are for
    double quartersPerSample = 0.0;
    double nanosecondsPerSample = 0.0;

    // The performance counter, read every so many blocks (it costs a call
    // into the system), and counted on by the samples processed in between.
    double nanosecondsPerTick = 0.0;
    double systemNanoseconds = 0.0; // of the next block
    int blocksSinceSync = 0;
};

} // namespace pendrel
