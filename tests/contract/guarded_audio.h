// Audio buffers for copy checks: three channels of eight samples in each
// direction, every sample with a value of its own, so a write to a channel or
// a sample beyond the copied ones, or a read from the wrong place, shows.
#pragma once

#include <gtest/gtest.h>

namespace pendrel::test {

class GuardedAudio {
public:
    static constexpr int kChannels = 3;
    static constexpr int kFrames = 8;

    // In place: the outputs are the input arrays themselves.
    explicit GuardedAudio(bool inPlace = false) {
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < kFrames; ++i) {
                input[c][i] = inputValue(c, i);
                output[c][i] = guardValue(c, i);
            }
            inputs[c] = input[c];
            outputs[c] = inPlace ? input[c] : output[c];
        }
    }

    static float inputValue(int channel, int sample) {
        return 1.0f + static_cast<float>(channel * 100 + sample);
    }
    static float guardValue(int channel, int sample) {
        return -1000.0f - static_cast<float>(channel * 100 + sample);
    }

    // Channels 0 and 1 hold their first `copied` input samples; everything else
    // in the outputs is untouched, and the inputs are unchanged.
    void expectCopied(int copied) const {
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < kFrames; ++i) {
                SCOPED_TRACE(testing::Message() << "channel " << c << " sample " << i);
                EXPECT_EQ(input[c][i], inputValue(c, i));
                if (outputs[c] == inputs[c]) {
                    continue;
                }
                const bool isCopied = c < 2 && i < copied;
                EXPECT_EQ(output[c][i], isCopied ? inputValue(c, i) : guardValue(c, i));
            }
        }
    }

    float* inputs[kChannels];
    float* outputs[kChannels];

private:
    float input[kChannels][kFrames];
    float output[kChannels][kFrames];
};

} // namespace pendrel::test
