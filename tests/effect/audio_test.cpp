// The audio entry: what processAudio writes with no plug-in, through a loaded
// one, while the plug-in is inactive, and while a load runs on another thread.
#include "lock_waiter.h"
#include "loading_effect.h"

#include <array>
#include <cstdio>
#include <xmmintrin.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

// Output buffers are filled with this before a call. The inputs are 1000 and more, so no copied,
// doubled or silenced sample can equal it, and a float holds it exactly.
constexpr float kUntouched = -7.25f;

// Three channels each way, so a write to the third one shows.
struct Buffers {
    // Sample i of channel c is (c + 1) * 1000 + i, so sample 5 of the second channel is 2005. At
    // any one index the three channels differ, and within a channel no value repeats, so a swapped
    // channel or a wrong offset shows up.
    explicit Buffers(int frames) {
        for (int c = 0; c < 3; ++c) {
            in[c].resize(frames);
            out[c].assign(frames, kUntouched);
            for (int i = 0; i < frames; ++i) {
                in[c][i] = static_cast<float>((c + 1) * 1000 + i);
            }
            // Taken after the vectors have their final size, as a later resize could move the
            // data. A copied Buffers would still point into the original's vectors, so pass it by
            // reference.
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::array<std::vector<float>, 3> in;
    std::array<std::vector<float>, 3> out;
    std::array<float*, 3> inputs{};
    std::array<float*, 3> outputs{};
};

using Lines = std::vector<std::string>;

// The fixture's gain parameter: 0.5 is unity, 1.0 doubles.
constexpr Steinberg::Vst::ParamID kGainId = 100;

// The output expected at gain 1.0. The inputs are small whole numbers, so doubling is exact and
// the tests compare without a tolerance.
std::vector<float> doubled(const std::vector<float>& samples) {
    std::vector<float> result;
    for (float x : samples) {
        result.push_back(2.0f * x);
    }
    return result;
}

// "samples=<n>" of every block the processor received.
std::vector<int> blockLengths() {
    std::vector<int> lengths;
    for (const std::string& line : journal::matching("processor.process ")) {
        const size_t at = line.find("samples=");
        // A line without the field gives -1, which no expected list holds, so it shows as a
        // mismatch instead of being skipped. std::stoi stops at the first character after the
        // digits.
        lengths.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + 8)));
    }
    return lengths;
}

// "changes=<n>" of every block: how many parameter queues it carried.
std::vector<int> blockChanges() {
    std::vector<int> counts;
    for (const std::string& line : journal::matching("processor.process ")) {
        // The search text starts with a space, so nine characters are skipped, not eight.
        const size_t at = line.find(" changes=");
        counts.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + 9)));
    }
    return counts;
}

using AudioWithNothingLoaded = HostedEffect;

TEST_F(AudioWithNothingLoaded, CopiesTheTwoChannelsAndNothingElse) {
    // Forgets the calls made while the effect was set up, so the check at the end covers the audio
    // calls alone.
    host.clearCalls();
    // From a single sample up to 2500, which is more than the 1024 the loaded plug-in is prepared
    // for in the tests below.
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

// A negative count taken as unsigned would become huge, so all 16 samples of each channel are
// checked for the fill value.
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

// ---- through a loaded plug-in

class AudioThroughPlugin : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_TRUE(load("normal")) << journal::dump();
        journal::clear();
    }
    void edit(double gain) { inside(*loaded()).hostContext().performEdit(kGainId, gain); }
};

// The pieces are the expected block lengths in order and add up to frames: 1024 + 1024 + 452 =
// 2500.
struct Split {
    int blockSize;
    int frames;
    std::vector<int> pieces;
};
void PrintTo(const Split& split, std::ostream* os) {
    *os << split.frames << " frames, block size " << split.blockSize;
}

// Built on LoadingEffect directly, since each row must set its block size before the plug-in is
// loaded.
class BlockSplitting : public LoadingEffect, public testing::WithParamInterface<Split> {};

TEST_P(BlockSplitting, LongBlocksReachTheProcessorInPreparedPiecesWithEditsInTheFirst) {
    const Split& split = GetParam();
    face()->setBlockSize(split.blockSize);
    ASSERT_TRUE(load("normal")) << journal::dump();
    journal::clear();
    inside(*loaded()).hostContext().performEdit(kGainId, 1.0);

    Buffers buffers(split.frames);
    face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), split.frames);
    EXPECT_EQ(blockLengths(), split.pieces) << journal::dump();
    std::vector<int> changes(split.pieces.size(), 0);
    changes[0] = 1;
    EXPECT_EQ(blockChanges(), changes);
    // Every piece wrote its own part of the output, at its own offset.
    EXPECT_EQ(buffers.out[0], doubled(buffers.in[0]));
    EXPECT_EQ(buffers.out[1], doubled(buffers.in[1]));
    EXPECT_EQ(buffers.out[2], std::vector<float>(split.frames, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(PreparedSizes, BlockSplitting,
                         testing::Values(Split{1024, 2500, {1024, 1024, 452}},
                                         Split{1024, 1024, {1024}}, Split{1024, 1000, {1000}},
                                         Split{512, 1025, {512, 512, 1}},
                                         Split{64, 192, {64, 64, 64}}),
                         [](const testing::TestParamInfo<Split>& test) {
                             return std::to_string(test.param.frames) + "In" +
                                    std::to_string(test.param.blockSize);
                         });

// The plug-in processes with flush-to-zero and denormals-are-zero set and the
// rest of the host's mode as it is at that block (rounding, exception masks);
// the host's own mode is back when processAudio returns, whatever it was and
// however it changed since the last block.
TEST_F(AudioThroughPlugin, ProcessFlushesDenormalsAndTheHostsModeComesBack) {
    constexpr unsigned int kModeControl = 0xFFC0u; // the mode without its sticky flags
    const unsigned int before = _mm_getcsr();
    const unsigned int plain = before & ~0x8040u;
    const unsigned int towardZero = plain | 0x6000u;
    for (unsigned int hostMode : {plain, plain, before | 0x8040u, towardZero, towardZero,
                                  (plain | 0x4000u) | 0x40u, plain | 0x8000u, plain}) {
        SCOPED_TRACE(testing::Message() << "host mode " << std::hex << hostMode);
        journal::clear();
        _mm_setcsr(hostMode);
        Buffers buffers(16);
        face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), 16);
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(before);
        EXPECT_EQ(after, hostMode);
        const std::vector<std::string> blocks = journal::matching("processor.process ");
        ASSERT_EQ(blocks.size(), 1u) << journal::dump();
        char control[32];
        std::snprintf(control, sizeof control, " ftz=1 control=%04x",
                      (hostMode | 0x8040u) & kModeControl);
        EXPECT_NE(blocks[0].find(control), std::string::npos) << blocks[0];
    }
}

TEST_F(AudioThroughPlugin, NegativeCountsProcessAndWriteNothing) {
    for (int count : {-1, -2500}) {
        SCOPED_TRACE(count);
        Buffers buffers(16);
        face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), count);
        for (const auto& channel : buffers.out) {
            EXPECT_EQ(channel, std::vector<float>(16, kUntouched));
        }
    }
    // The untouched buffers alone would not show that the processor was called with a bad count,
    // so the journal is checked as well.
    EXPECT_EQ(journal::countOf("processor.process"), 0);
}

// A plug-in loaded at a rate it refuses, or one that cannot be activated,
// passes the audio through and its error stays on show.
struct RefusedLoad {
    const char* fixture;
    float rate;
    const char* text;
};
void PrintTo(const RefusedLoad& row, std::ostream* os) {
    *os << row.fixture;
}

class AudioAfterARefusal : public LoadingEffect, public testing::WithParamInterface<RefusedLoad> {};

TEST_P(AudioAfterARefusal, PassesThroughAndKeepsTheErrorText) {
    face()->setSampleRate(GetParam().rate);
    ASSERT_TRUE(load(GetParam().fixture)) << journal::dump();
    EXPECT_EQ(std::string(inside(effect()).statusText()), GetParam().text);
    EXPECT_NE(inside(effect()).statusIsError(), 0);
    journal::clear();
    Buffers buffers(300);
    face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), 300);
    EXPECT_EQ(journal::countOf("processor.process"), 0);
    EXPECT_EQ(buffers.out[0], buffers.in[0]);
    EXPECT_EQ(buffers.out[1], buffers.in[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AudioAfterARefusal,
    testing::Values(RefusedLoad{"refuse_rate", 96000.0f,
                                "Plugin refused the sample rate or block size!"},
                    RefusedLoad{"activate_fails", 44100.0f, "Plugin could not be activated!"}),
    [](const testing::TestParamInfo<RefusedLoad>& test) {
        return std::string(test.param.fixture);
    });

// With no samples to move, the channel arrays must not be dereferenced, so null has to be accepted
// here.
TEST_F(AudioThroughPlugin, NullArraysWithNoSamplesTouchNothing) {
    face()->processAudio(nullptr, nullptr, 0);
    EXPECT_EQ(journal::countOf("processor.process"), 0);
}

// Channel arrays whose channel pointers are missing count as no arrays: with
// and without a plug-in, nothing is read or written and nothing is called.
TEST_F(AudioThroughPlugin, ChannelArraysWithMissingChannelsTouchNothing) {
    struct Case {
        const char* name;
        bool inputs[2]; // the channel is there
        bool outputs[2];
    };
    const Case cases[] = {
        {"no inputs", {false, false}, {true, true}},
        {"no right input", {true, false}, {true, true}},
        {"no left output", {true, true}, {false, true}},
        {"no right output", {true, true}, {true, false}},
        {"none at all", {false, false}, {false, false}},
    };
    for (bool withPlugin : {true, false}) {
        if (!withPlugin) {
            face()->shutdown();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withPlugin ? ", a plug-in loaded" : ", none"));
            Buffers buffers(16);
            float* in[2];
            float* out[2];
            for (size_t i = 0; i < 2; ++i) {
                in[i] = c.inputs[i] ? buffers.inputs[i] : nullptr;
                out[i] = c.outputs[i] ? buffers.outputs[i] : nullptr;
            }
            journal::clear();
            face()->processAudio(in, out, 16);
            EXPECT_EQ(journal::countOf("processor.process"), 0);
            for (const std::vector<float>& channel : buffers.out) {
                EXPECT_EQ(channel, std::vector<float>(16, kUntouched));
            }
        }
    }
}

// Sizes that are no size leave the plug-in prepared for the last good one.
TEST_F(AudioThroughPlugin, ZeroOrNegativeBlockSizesAreIgnored) {
    for (int bad : {0, -1}) {
        SCOPED_TRACE(bad);
        face()->setBlockSize(bad);
        // Checked before the journal is cleared, since the setup being ruled out would come from
        // the setBlockSize call just above.
        EXPECT_EQ(journal::countOf("processor.setupProcessing"), 0);
        journal::clear();
        Buffers buffers(2500);
        face()->processAudio(buffers.inputs.data(), buffers.outputs.data(), 2500);
        // The same split as before the bad size: 1024 is still the limit, so 2500 frames leave 452
        // for the last piece.
        EXPECT_EQ(blockLengths(), (std::vector<int>{1024, 1024, 452})) << journal::dump();
        // No edit was made, so the gain is at its default of unity and the output equals the
        // input.
        EXPECT_EQ(buffers.out[0], buffers.in[0]);
        journal::clear();
    }
}

// An edit made while suspended reaches the processor as it is switched on
// again, before the first block (a process call of no samples).
TEST_F(AudioThroughPlugin, WhileSuspendedAudioPassesAndEditsWaitForTheResume) {
    face()->suspend();
    edit(1.0);
    Buffers quiet(256);
    face()->processAudio(quiet.inputs.data(), quiet.outputs.data(), 256);
    EXPECT_EQ(journal::countOf("processor.process"), 0) << "an inactive processor processed";
    EXPECT_EQ(quiet.out[0], quiet.in[0]);
    EXPECT_EQ(quiet.out[1], quiet.in[1]);
    EXPECT_EQ(quiet.out[2], std::vector<float>(256, kUntouched));

    face()->resume();
    Buffers live(256);
    face()->processAudio(live.inputs.data(), live.outputs.data(), 256);
    // Switched on, the plug-in gets the edit at once, with a short block of silence.
    EXPECT_EQ(blockLengths(), (std::vector<int>{pendrel::VST3Plugin::kFlushSamples, 256}))
        << journal::dump();
    EXPECT_EQ(blockChanges(), (std::vector<int>{1, 0})) << "the edit made while suspended was lost";
    EXPECT_EQ(live.out[0], doubled(live.in[0]));
}

// ---- a block that arrives while a load runs on another thread

// A load on another thread builds its plug-in before anyone can reach it: a
// block that comes meanwhile never waits for it (a plug-in's initialize may run
// a licence dialog for seconds). It goes through the plug-in already loaded, or
// passes through when there is none; the block after the load uses its outcome.
struct LoadDuringAudio {
    const char* before; // loaded when the second load starts; null: nothing
    const char* fixture;
    // Whether the second load succeeds. When it fails, nothing is loaded afterwards, even if a
    // plug-in was there before.
    bool loads;
};
void PrintTo(const LoadDuringAudio& load, std::ostream* os) {
    *os << (load.before != nullptr ? load.before : "nothing") << "_then_" << load.fixture;
}

class AudioDuringLoad : public LoadingEffect,
                        public testing::WithParamInterface<LoadDuringAudio> {};

TEST_P(AudioDuringLoad, BlockNeverWaitsForTheLoadAndTheNextUsesItsOutcome) {
    // The load runs on the loader thread (a host without a loop), so this
    // thread is free to render meanwhile.
    ASSERT_TRUE(withoutALoop());
    if (GetParam().before != nullptr) {
        ASSERT_TRUE(load(GetParam().before)) << journal::dump();
    }
    journal::clear();
    NamedEvent entered("audio-load-entered");
    NamedEvent goOn("audio-load-go-on");
    journal::setSetting("component.initialize.enteredEvent", entered.name());
    journal::setSetting("component.initialize.waitEvent", goOn.name());
    nameModule(GetParam().fixture);

    Worker loader([&] { effect().loadPlugin(false); });
    loader.onExit = [&] { goOn.set(); };
    ASSERT_TRUE(entered.wait()) << journal::dump();

    Buffers during(128);
    face()->processAudio(during.inputs.data(), during.outputs.data(), 128);
    EXPECT_FALSE(loader.done()) << "the block waited for the load";
    const int blocksDuring = journal::countOf("processor.process samples=128 ");
    EXPECT_EQ(blocksDuring, GetParam().before != nullptr ? 1 : 0) << journal::dump();
    // Both fixtures pass audio at their default gain.
    EXPECT_EQ(during.out[0], during.in[0]);
    EXPECT_EQ(during.out[1], during.in[1]);

    goOn.set();
    loader.join();
    EXPECT_EQ(loaded() != nullptr, GetParam().loads) << journal::dump();
    Buffers after(128);
    face()->processAudio(after.inputs.data(), after.outputs.data(), 128);
    if (GetParam().loads) {
        const int started = journal::indexOf(kStartProcessing);
        EXPECT_GE(started, 0) << journal::dump();
        EXPECT_EQ(journal::countOf("processor.process samples=128 "), blocksDuring + 1);
    } else {
        EXPECT_EQ(journal::countOf("processor.process samples=128 "), blocksDuring);
        EXPECT_EQ(after.out[0], after.in[0]);
        EXPECT_EQ(after.out[1], after.in[1]);
    }
    EXPECT_EQ(after.out[2], std::vector<float>(128, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(GoodOrFailed, AudioDuringLoad,
                         testing::Values(LoadDuringAudio{nullptr, "normal", true},
                                         LoadDuringAudio{nullptr, "controller_init_fails", false},
                                         LoadDuringAudio{"normal", "normal", true},
                                         LoadDuringAudio{"normal", "controller_init_fails", false}),
                         [](const testing::TestParamInfo<LoadDuringAudio>& test) {
                             return std::string(test.param.before != nullptr ? "loaded" : "empty") +
                                    "_" + test.param.fixture;
                         });

} // namespace
