#include "check/check_audio.h"

#include "host/audio.h"

#include <cmath>
#include <vector>

namespace host {

void runBlocks(Session& session, const AudioRun& run, StereoLevels& in, StereoLevels& out) {
    const int size = run.blockSize;
    std::vector<float> buffers(static_cast<size_t>(size) * 4);
    float* inputs[2] = {buffers.data(), buffers.data() + size};
    float* outputs[2] = {buffers.data() + 2 * size, buffers.data() + 3 * size};
    pendrel::RAudioEffect* effect = session.effect();
    AudioThread audio;
    audio.start([&](const std::atomic<bool>& stopping) {
        long long sample = 0;
        while (sample < run.frames && !stopping) {
            for (int i = 0; i < size; ++i) {
                const double t = static_cast<double>(sample + i);
                inputs[0][i] = run.toneIn ? static_cast<float>(0.25 * std::sin(t * 0.0571)) : 0.f;
                inputs[1][i] = run.toneIn ? static_cast<float>(0.25 * std::sin(t * 0.0311)) : 0.f;
            }
            effect->processAudio(inputs, outputs, size);
            const long long skip = run.skipFrames > sample ? run.skipFrames - sample : 0;
            if (skip < size) {
                const size_t first = static_cast<size_t>(skip);
                const size_t count = static_cast<size_t>(size) - first;
                in.add(inputs[0] + first, inputs[1] + first, count);
                out.add(outputs[0] + first, outputs[1] + first, count);
            }
            sample += size;
        }
    });
    while (!audio.finished()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        session.pumpMessages();
    }
    audio.stop();
}

} // namespace host
