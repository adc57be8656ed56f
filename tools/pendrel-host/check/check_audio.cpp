#include "check/check_audio.h"

#include "host/audio.h"

#include <cmath>
#include <vector>

namespace host {

namespace {

float tone(int channel, long long sample) {
    const double t = static_cast<double>(sample);
    return static_cast<float>(0.25 * std::sin(t * (channel == 0 ? 0.0571 : 0.0311)));
}

// Output this loud has begun; the tone is far above it from its second sample.
constexpr float kOnset = 1e-4f;
// A delayed output that correlates this well with the input is a copy of it.
constexpr double kCopyCorrelation = 0.9;
constexpr long long kCorrelatedFrames = 48000;

// Blocks of `size` through the effect on the audio thread; `fill` makes the
// input of the frames from `sample` on, `take` sees what came out.
template <class Fill, class Take>
void runThrough(Session& session, int size, long long frames, Fill fill, Take take) {
    std::vector<float> buffers(static_cast<size_t>(size) * 4);
    float* inputs[2] = {buffers.data(), buffers.data() + size};
    float* outputs[2] = {buffers.data() + 2 * size, buffers.data() + 3 * size};
    pendrel::RAudioEffect* effect = session.effect();
    AudioThread audio;
    audio.start([&](const std::atomic<bool>& stopping) {
        for (long long sample = 0; sample < frames && !stopping; sample += size) {
            fill(inputs, sample, size);
            effect->processAudio(inputs, outputs, size);
            take(inputs, outputs, sample, size);
        }
    });
    while (!audio.finished()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        session.pumpMessages();
    }
    audio.stop();
}

} // namespace

void runBlocks(Session& session, const AudioRun& run, StereoLevels& in, StereoLevels& out) {
    runThrough(
        session, run.blockSize, run.frames,
        [&](float* const* inputs, long long sample, int size) {
            for (int i = 0; i < size; ++i) {
                inputs[0][i] = run.toneIn ? tone(0, sample + i) : 0.0f;
                inputs[1][i] = run.toneIn ? tone(1, sample + i) : 0.0f;
            }
        },
        [&](float* const* inputs, float* const* outputs, long long sample, int size) {
            const long long skip = run.skipFrames > sample ? run.skipFrames - sample : 0;
            if (skip < size) {
                const size_t first = static_cast<size_t>(skip);
                const size_t count = static_cast<size_t>(size) - first;
                in.add(inputs[0] + first, inputs[1] + first, count);
                out.add(outputs[0] + first, outputs[1] + first, count);
            }
        });
}

Heard listen(Session& session, const Listening& listening) {
    const int size = listening.blockSize;
    long long total = listening.preroll + listening.frames;
    total = (total + size - 1) / size * size;
    // Made here: the audio thread only stores into it.
    std::vector<float> kept[2] = {std::vector<float>(static_cast<size_t>(total)),
                                  std::vector<float>(static_cast<size_t>(total))};
    const long long start = listening.preroll;
    runThrough(
        session, size, total,
        [&](float* const* inputs, long long sample, int count) {
            for (int i = 0; i < count; ++i) {
                const long long t = sample + i - start;
                const bool sounding = listening.toneIn && t >= 0;
                inputs[0][i] = sounding ? tone(0, t) : 0.0f;
                inputs[1][i] = sounding ? tone(1, t) : 0.0f;
            }
        },
        [&](float* const*, float* const* outputs, long long sample, int count) {
            for (int c = 0; c < 2; ++c) {
                std::copy(outputs[c], outputs[c] + count, kept[c].begin() + sample);
            }
        });

    // Where the output starts, against where the input did (its first sample
    // is a zero) and the latency the plug-in reported.
    Heard heard;
    long long delay = 0;
    if (listening.toneIn) {
        long long onset = -1;
        for (long long i = start; i < total && onset < 0; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (std::fabs(kept[0][at]) > kOnset || std::fabs(kept[1][at]) > kOnset) {
                onset = i;
            }
        }
        const long long expected = start + 1 + listening.latency;
        delay = onset > expected ? onset - expected : 0;
        if (delay > 0) {
            // Sample by sample against the input, over the channel that sounds.
            const int c = std::fabs(kept[0][static_cast<size_t>(onset)]) > kOnset ? 0 : 1;
            double cross = 0.0, inEnergy = 0.0, outEnergy = 0.0;
            for (long long k = 0; k < kCorrelatedFrames && onset + k < total; ++k) {
                const double x = tone(c, 1 + k);
                const double y = kept[c][static_cast<size_t>(onset + k)];
                cross += x * y;
                inEnergy += x * x;
                outEnergy += y * y;
            }
            const double norm = std::sqrt(inEnergy * outEnergy);
            heard.timing.copy = norm > 0.0 && cross / norm > kCopyCorrelation;
            heard.timing.delayFrames = delay;
            heard.timing.delayMs = 1000.0 * static_cast<double>(delay) / session.sampleRate();
        }
    }
    // The input as it went in, the output from where it carries the input.
    const long long judgedFrom = start + listening.latency + delay;
    std::vector<float> input[2] = {std::vector<float>(), std::vector<float>()};
    const long long inputFrames = total - judgedFrom;
    for (int c = 0; c < 2; ++c) {
        input[c].resize(static_cast<size_t>(inputFrames > 0 ? inputFrames : 0));
        for (size_t i = 0; i < input[c].size(); ++i) {
            input[c][i] = listening.toneIn ? tone(c, static_cast<long long>(i)) : 0.0f;
        }
    }
    heard.in.add(input[0].data(), input[1].data(), input[0].size());
    if (judgedFrom < total) {
        const size_t from = static_cast<size_t>(judgedFrom);
        heard.out.add(kept[0].data() + from, kept[1].data() + from,
                      static_cast<size_t>(total - judgedFrom));
    }
    return heard;
}

} // namespace host
