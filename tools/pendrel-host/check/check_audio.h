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

} // namespace host
