// Judging what came out of the effect against what went in: silence, a dead
// channel, values that are not numbers, and output that ignores the input. A
// change of level is no fault; it is reported in dB.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// Levels of one channel; `add` neither allocates nor locks (audio thread).
struct ChannelLevels {
    double peak = 0.0;
    double sumSquares = 0.0;
    size_t count = 0;
    size_t nonFinite = 0;
    void add(const float* samples, size_t frames);
    double rms() const;
};

struct StereoLevels {
    ChannelLevels channel[2];
    void add(const float* left, const float* right, size_t frames) {
        channel[0].add(left, frames);
        channel[1].add(right, frames);
    }
    double peak() const;
    double rms() const;
    size_t nonFinite() const { return channel[0].nonFinite + channel[1].nonFinite; }
};

// Below this peak a channel counts as silent (-120 dBFS).
constexpr double kSilentPeak = 1e-6;
// Output whose level with silence in is within this of its level with the
// test tone in does not follow the input.
constexpr double kSameLevelDb = 1.0;

// A step's outcome: passed, passed with something to know (`warning`), not
// applicable to this plug-in, or failed.
struct Verdict {
    bool passed = true;
    std::string detail;
    bool warning = false;
    bool applicable = true;
};

// What the plug-in's output is, besides its level: a copy of the input that
// comes this much later than the reported latency says (0: on time).
struct Timing {
    double delayMs = 0.0;
    long long delayFrames = 0;
    bool copy = false; // the delayed output follows the input sample by sample
};

double toDb(double level);

// One run with the test tone in. A silent output fails; one silent channel
// while the other carries the signal is worth a warning (a panner, a mono
// plug-in), not a failure. An instrument is only judged on its numbers.
Verdict judgeOutput(const StereoLevels& in, const StereoLevels& out, const Timing& timing,
                    bool instrument);
// The same run length once with silence in (first, so no tail of the tone
// reaches it) and once with the test tone in. Only an effect with an audio
// input must follow it; for anything else the step does not apply.
Verdict judgeDependence(const StereoLevels& outWithSilence, const StereoLevels& outWithTone,
                        bool isEffect, bool instrument);

} // namespace host
