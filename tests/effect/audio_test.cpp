// The audio entry: what processAudio writes with no plug-in, through a loaded
// one, while the plug-in is inactive, and while a load runs on another thread.
#include "hosted_effect.h"

#include <array>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

constexpr float kUntouched = -7.25f;

// Three channels each way, so a write to the third one shows.
struct Buffers {
    explicit Buffers(int frames) {
        for (int c = 0; c < 3; ++c) {
            in[c].resize(frames);
            out[c].assign(frames, kUntouched);
            for (int i = 0; i < frames; ++i) {
                in[c][i] = static_cast<float>((c + 1) * 1000 + i);
            }
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::array<std::vector<float>, 3> in;
    std::array<std::vector<float>, 3> out;
    std::array<float*, 3> inputs{};
    std::array<float*, 3> outputs{};
};

using AudioWithNothingLoaded = HostedEffect;

TEST_F(AudioWithNothingLoaded, CopiesTheTwoChannelsAndNothingElse) {
    host.clearCalls();
    for (int frames : {1, 64, 1024, 2500}) {
        SCOPED_TRACE(frames);
        Buffers buffers(frames);
        face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), frames);
        EXPECT_EQ(buffers.out[0], buffers.in[0]);
        EXPECT_EQ(buffers.out[1], buffers.in[1]);
        EXPECT_EQ(buffers.out[2], std::vector<float>(frames, kUntouched));
    }
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(AudioWithNothingLoaded, ZeroOrNegativeCountsWriteNothing) {
    for (int count : {0, -1, -1024}) {
        SCOPED_TRACE(count);
        Buffers buffers(16);
        face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), count);
        for (const auto& channel : buffers.out) {
            EXPECT_EQ(channel, std::vector<float>(16, kUntouched));
        }
    }
}

} // namespace
