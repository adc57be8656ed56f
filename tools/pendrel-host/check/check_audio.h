// check's audio runs: blocks of one size through the effect on an audio thread
// of their own while this thread serves the window, with the levels of what
// went in and what came out.
#pragma once

#include "check/audio_verdict.h"
#include "host/session.h"

namespace host {

struct AudioRun {
    int blockSize = 512;
    long long frames = 0;     // rounded up to whole blocks
    long long skipFrames = 0; // the plug-in's latency: not measured
    bool toneIn = true;       // else silence in
};

// The test tone: 0.25 amplitude, a different pitch per channel (about 440 and
// 240 Hz at 48 kHz), so a swapped or duplicated channel would show.
void runBlocks(Session& session, const AudioRun& run, StereoLevels& in, StereoLevels& out);

// A judged run: silence first, so that what an earlier run left in the
// plug-in (an echo, a reverb) has died away, then the tone (or silence) long
// enough for a delay to come through.
struct Listening {
    int blockSize = 512;
    long long preroll = 0; // frames of silence, not judged
    long long latency = 0; // the reported latency: output before it is not judged
    long long frames = 0;  // after the preroll, the latency included
    bool toneIn = true;
};

struct Heard {
    StereoLevels in, out; // out from where the input's copy starts
    Timing timing;
};

Heard listen(Session& session, const Listening& listening);

} // namespace host
