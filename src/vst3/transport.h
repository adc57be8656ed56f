// A free-running transport: the host tells us no song position or tempo, so
// the position is the count of samples processed since the plug-in was last
// activated, and the system time is the performance counter's (read every so
// many blocks and counted on by samples in between). Tempo and
// signature carry no validity flag; they hold 120 BPM in 4/4 for plug-ins that
// read them regardless.
#pragma once

#include <pluginterfaces/vst/ivstprocesscontext.h>

namespace pendrel {

class Transport {
public:
    Transport();

    // Back to sample 0: the plug-in was (re)activated. Window thread, no block running.
    void restart() { position = 0; }
    // The context of the next block, into a zeroed `context`. Audio thread.
    void fill(Steinberg::Vst::ProcessContext& context, double sampleRate);
    void advance(Steinberg::int32 numSamples) { position += numSamples; }

    Steinberg::int64 samples() const { return position; }

private:
    Steinberg::int64 now();

    Steinberg::int64 position = 0;
    double rateSeen = 0.0;          // the rate quartersPerSample is for
    double quartersPerSample = 0.0; // at 120 BPM
    double nanosecondsPerSample = 0.0;

    // The performance counter, read every so many blocks, and counted on by
    // the samples processed in between.
    double nanosecondsPerTick = 0.0;
    double syncNanoseconds = 0.0;
    Steinberg::int64 syncPosition = 0;
    Steinberg::int64 lastTime = 0;
    int blocksSinceSync = 0;
};

} // namespace pendrel
