// The block area between our process and a worker, with a real second process
// on the other side (this program started again, audio_peer.h): a block crosses
// whole; a late answer lets the block pass dry and is dropped when it comes; a
// worker that never answers counts as hung after the bound; a rogue worker's
// answer is refused; a dead worker is seen at once.
#include "audio_peer.h"
#include "block_echo.h"
#include "peer_process.h"
#include "vst3/remote/audio_block.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::AreaLimits;
using pendrel::AudioBlockHost;
using pendrel::BlockAnswer;
using pendrel::BlockOutcome;
using pendrel::HostBlock;
using pendrel::ParameterPoint;
using pendrel::PeerState;
using pendrel::test::PeerProcess;
using pendrel::test::Watchdog;

namespace {

namespace t = pendrel::test;

constexpr AreaLimits kLimits{8, 4096, 64, 32};
// For blocks whose timing is not what a test is about: no honest answer needs
// it, and a wait that ran into it shows as a late block.
constexpr std::int64_t kPatient = 20000000;
// For blocks that must be late: the peer holds them.
constexpr std::int64_t kShort = 30000;

// One block of our side with random contents: samples of any bit pattern
// (NaNs, infinities, denormals, -0 among them), points inside the block,
// events, a context with every field set.
struct Block {
    Block(int32 inputCount, int32 outputCount, int32 samples, int32 pointCount, int32 eventCount,
          int32 pointerEvents, std::mt19937& random)
        : inputs(static_cast<size_t>(inputCount)), outputs(static_cast<size_t>(outputCount)),
          numSamples(samples) {
        std::uniform_int_distribution<std::uint32_t> bits;
        for (auto& channel : inputs) {
            for (int32 i = 0; i < samples; ++i) {
                const std::uint32_t pattern = bits(random);
                float sample;
                std::memcpy(&sample, &pattern, sizeof sample);
                channel.push_back(sample);
            }
            inputPointers.push_back(channel.data());
        }
        for (auto& channel : outputs) {
            channel.assign(static_cast<size_t>(samples), 12345.0f);
            outputPointers.push_back(channel.data());
        }
        std::uniform_int_distribution<int32> offset(0, samples > 0 ? samples - 1 : 0);
        std::uniform_real_distribution<double> value(0.0, 1.0);
        for (int32 i = 0; i < pointCount; ++i) {
            points.push_back({bits(random) & 0x7FFFFFFFu, offset(random), value(random)});
        }
        for (int32 i = 0; i < eventCount; ++i) {
            Event event;
            std::memset(&event, 0, sizeof event);
            event.busIndex = static_cast<int32>(bits(random) % 4);
            event.sampleOffset = offset(random);
            event.ppqPosition = value(random) * 64;
            event.flags = Event::kIsLive;
            if (i % 2 == 1 && pointerEvents > 0) {
                --pointerEvents;
                event.type = Event::kDataEvent;
                event.data.size = sizeof dataBytes;
                event.data.type = DataEvent::kMidiSysEx;
                event.data.bytes = dataBytes;
            } else if (i % 3 == 0) {
                event.type = Event::kNoteOnEvent;
                event.noteOn.channel = static_cast<int16>(bits(random) % 16);
                event.noteOn.pitch = static_cast<int16>(bits(random) % 128);
                event.noteOn.velocity = static_cast<float>(value(random));
                event.noteOn.noteId = static_cast<int32>(bits(random));
            } else if (i % 3 == 1) {
                event.type = Event::kNoteOffEvent;
                event.noteOff.pitch = static_cast<int16>(bits(random) % 128);
                event.noteOff.velocity = static_cast<float>(value(random));
            } else {
                event.type = Event::kPolyPressureEvent;
                event.polyPressure.pitch = static_cast<int16>(bits(random) % 128);
                event.polyPressure.pressure = static_cast<float>(value(random));
            }
            events.push_back(event);
        }
        std::memset(&context, 0, sizeof context);
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context.sampleRate = 48000.0;
        context.projectTimeSamples = static_cast<int64>(bits(random));
        context.systemTime = static_cast<int64>(bits(random)) << 20;
        context.continousTimeSamples = static_cast<int64>(bits(random));
        context.projectTimeMusic = value(random) * 1000;
        context.barPositionMusic = value(random) * 1000;
        context.tempo = 60 + value(random) * 100;
        context.timeSigNumerator = 7;
        context.timeSigDenominator = 8;
        context.smpteOffsetSubframes = static_cast<int32>(bits(random) % 80);
        context.frameRate.framesPerSecond = 25;
        context.samplesToNextClock = -3;
    }

    HostBlock host() const {
        HostBlock block;
        block.inputs = inputPointers.data();
        block.outputs = outputPointers.data();
        block.numSamples = numSamples;
        block.points = points.data();
        block.pointCount = static_cast<int32>(points.size());
        block.events = events.data();
        block.eventCount = static_cast<int32>(events.size());
        block.context = &context;
        return block;
    }

    // Each output channel as the dry pass leaves it: the input of its index,
    // silence past the inputs.
    bool passedDry() const {
        for (size_t o = 0; o < outputs.size(); ++o) {
            for (int32 i = 0; i < numSamples; ++i) {
                const std::uint32_t want =
                    o < inputs.size() ? t::bitsOf(inputs[o][static_cast<size_t>(i)]) : 0u;
                if (t::bitsOf(outputs[o][static_cast<size_t>(i)]) != want) {
                    return false;
                }
            }
        }
        return true;
    }

    // The outputs as the echoing peer writes them, bit for bit.
    bool echoed() const {
        const auto count = static_cast<int32>(inputs.size());
        for (size_t o = 0; o < outputs.size(); ++o) {
            for (int32 i = 0; i < numSamples; ++i) {
                const std::uint32_t want =
                    count == 0 ? 0u
                               : t::bitsOf(t::echoed(inputs[static_cast<size_t>(t::echoSource(
                                     static_cast<int32>(o), count))][static_cast<size_t>(i)]));
                if (t::bitsOf(outputs[o][static_cast<size_t>(i)]) != want) {
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    int32 numSamples;
    std::vector<ParameterPoint> points;
    std::vector<Event> events;
    ProcessContext context;
    unsigned char dataBytes[4] = {0xF0, 0x7D, 0x01, 0xF7};
};

double report(const BlockAnswer& answer, int32 which) {
    const ParamID id = t::kReportBase + static_cast<ParamID>(which);
    for (int32 i = 0; i < answer.pointCount; ++i) {
        if (answer.points[i].id == id) {
            return answer.points[i].value;
        }
    }
    return -1;
}

template <typename Row> std::string rowName(const testing::TestParamInfo<Row>& test) {
    return test.param.name;
}

class AreaTest : public testing::Test {
protected:
    void start(const std::string& mode, const AudioBlockHost::Options& options, int32 inputs = 2,
               int32 outputs = 2) {
        host = AudioBlockHost::create(kLimits, options);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->setShape(inputs, outputs));
        peer = std::make_unique<PeerProcess>(mode, host->names());
        ASSERT_TRUE(peer->started());
        ASSERT_TRUE(host->attachPeer(peer->handle()));
    }
    void start(const std::string& mode) { start(mode, AudioBlockHost::Options{}); }

    BlockAnswer run(Block& block, std::int64_t bound) {
        return host->runBlock(block.host(), bound);
    }
    Block stereo(int32 samples = 256) { return Block(2, 2, samples, 2, 1, 0, random); }

    std::mt19937 random{34};
    std::unique_ptr<AudioBlockHost> host;
    std::unique_ptr<PeerProcess> peer; // ends before the area
};

// ---- A block crosses whole.

struct CrossRow {
    const char* name;
    int32 inputs;
    int32 outputs;
    int32 samples;
    int32 points;
    int32 events;
    int32 pointerEvents; // of the events: data events, which hold a pointer
};

void PrintTo(const CrossRow& row, std::ostream* os) {
    *os << row.name;
}

class AudioBlockCrossing : public AreaTest, public testing::WithParamInterface<CrossRow> {};

TEST_P(AudioBlockCrossing, EverythingArrivesAndComesBack) {
    Watchdog watchdog(100000, "a block crossing");
    const CrossRow& row = GetParam();
    start("echo", AudioBlockHost::Options{}, row.inputs, row.outputs);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Block block(row.inputs, row.outputs, row.samples, row.points, row.events, row.pointerEvents,
                    random);
        const BlockAnswer answer = run(block, kPatient);
        ASSERT_EQ(answer.outcome, BlockOutcome::processed);
        EXPECT_EQ(answer.result, kResultOk);
        EXPECT_TRUE(block.echoed());

        // What the peer was handed: the points that fit, the events that can
        // cross (those that fit), the context, as bytes.
        const int32 sentPoints =
            row.points < kLimits.pointCapacity ? row.points : kLimits.pointCapacity;
        std::vector<Event> crossing;
        int32 taken = 0;
        for (const Event& event : block.events) {
            if (event.type != Event::kDataEvent) {
                if (static_cast<int32>(crossing.size()) == kLimits.eventCapacity) {
                    break;
                }
                crossing.push_back(event);
            }
            ++taken;
        }
        EXPECT_EQ(answer.pointsTaken, sentPoints);
        EXPECT_EQ(answer.eventsTaken, taken);
        EXPECT_EQ(answer.eventsDropped, taken - static_cast<int32>(crossing.size()));
        EXPECT_EQ(report(answer, t::reportSamples), row.samples);
        EXPECT_EQ(report(answer, t::reportInputs), row.inputs);
        EXPECT_EQ(report(answer, t::reportOutputs), row.outputs);
        EXPECT_EQ(report(answer, t::reportPoints), sentPoints);
        EXPECT_EQ(report(answer, t::reportEvents), static_cast<double>(crossing.size()));
        EXPECT_EQ(report(answer, t::reportPointBytes),
                  t::fnv1a(block.points.data(),
                           sizeof(ParameterPoint) * static_cast<size_t>(sentPoints)));
        EXPECT_EQ(report(answer, t::reportEventBytes),
                  t::fnv1a(crossing.data(), sizeof(Event) * crossing.size()));
        EXPECT_EQ(report(answer, t::reportContextBytes),
                  t::fnv1a(&block.context, sizeof block.context));

        // And the points it sent back, after its reports, bit for bit.
        const int32 room = kLimits.pointCapacity - t::reportCount;
        const int32 echoedPoints = sentPoints < room ? sentPoints : room;
        ASSERT_EQ(answer.pointCount, t::reportCount + echoedPoints);
        for (int32 i = 0; i < echoedPoints; ++i) {
            const ParameterPoint& in = block.points[static_cast<size_t>(i)];
            const ParameterPoint& out = answer.points[t::reportCount + i];
            EXPECT_EQ(out.id, in.id | t::kEchoFlag) << i;
            EXPECT_EQ(out.sampleOffset, in.sampleOffset) << i;
            EXPECT_EQ(std::memcmp(&out.value, &in.value, sizeof in.value), 0) << i;
        }
    }
    EXPECT_EQ(host->counts().processed, 3u);
    EXPECT_EQ(host->state(), PeerState::running);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AudioBlockCrossing,
                         testing::Values(CrossRow{"mono_one_sample", 1, 1, 1, 1, 0, 0},
                                         CrossRow{"stereo_64", 2, 2, 64, 3, 2, 0},
                                         CrossRow{"stereo_512", 2, 2, 512, 10, 5, 0},
                                         CrossRow{"stereo_1024", 2, 2, 1024, 0, 0, 0},
                                         CrossRow{"sidechain_in", 4, 2, 333, 1, 1, 0},
                                         CrossRow{"surround_out", 2, 6, 1000, 20, 16, 0},
                                         CrossRow{"the_most", 8, 8, 4096, 56, 32, 0},
                                         CrossRow{"no_samples", 2, 2, 0, 4, 0, 0},
                                         CrossRow{"no_inputs", 0, 2, 256, 0, 0, 0},
                                         CrossRow{"points_past_capacity", 2, 2, 128, 80, 0, 0},
                                         CrossRow{"events_past_capacity", 2, 2, 128, 0, 40, 0},
                                         CrossRow{"pointer_events_dropped", 2, 2, 128, 0, 6, 3}),
                         rowName<CrossRow>);

// A bus the host has no buffer for: a null input channel crosses as silence, a
// null output channel is left alone.
class AudioBlockChannels : public AreaTest {};

TEST_F(AudioBlockChannels, NullAreSilenceInAndNothingOut) {
    Watchdog watchdog(100000, "null channels");
    start("echo");
    Block block = stereo(128);
    const float* inputs[2] = {block.inputPointers[0], nullptr};
    float* outputs[2] = {block.outputPointers[0], nullptr};
    HostBlock given = block.host();
    given.inputs = inputs;
    given.outputs = outputs;
    ASSERT_EQ(host->runBlock(given, kPatient).outcome, BlockOutcome::processed);
    // Output 0 echoes input 1, the silent one: -0.0 throughout.
    for (float sample : block.outputs[0]) {
        ASSERT_EQ(t::bitsOf(sample), 0x80000000u);
    }
    for (float sample : block.outputs[1]) {
        ASSERT_EQ(sample, 12345.0f);
    }
}

// ---- A late answer: the block passes dry, the answer is dropped when it
// comes, the next block is processed.

struct LateRow {
    const char* name;
    int held;       // the block the peer holds
    int heldBlocks; // blocks sent while it holds (the held one first)
};

void PrintTo(const LateRow& row, std::ostream* os) {
    *os << row.name;
}

class AudioBlockLateAnswer : public AreaTest, public testing::WithParamInterface<LateRow> {};

TEST_P(AudioBlockLateAnswer, PassesDryAndIsDropped) {
    Watchdog watchdog(100000, "a late answer");
    const LateRow& row = GetParam();
    start("late:" + std::to_string(row.held));
    for (int i = 1; i < row.held; ++i) {
        Block block = stereo();
        ASSERT_EQ(run(block, kPatient).outcome, BlockOutcome::processed);
        EXPECT_TRUE(block.echoed());
    }
    for (int i = 0; i < row.heldBlocks; ++i) {
        SCOPED_TRACE(i);
        Block block = stereo();
        const BlockAnswer answer = run(block, kShort);
        EXPECT_EQ(answer.outcome, BlockOutcome::late);
        EXPECT_EQ(answer.pointCount, 0);
        EXPECT_TRUE(block.passedDry());
        if (i == 0) {
            // From here on the peer holds what it was handed.
            ASSERT_EQ(WaitForSingleObject(peer->held(), 20000), WAIT_OBJECT_0);
        }
    }
    EXPECT_EQ(host->counts().late, static_cast<std::uint64_t>(row.heldBlocks));

    // The peer answers what it holds, then the newest block; both too late.
    peer->release();
    for (int polls = 0; host->peerAnswerNumber() != host->lastSent(); ++polls) {
        ASSERT_LT(polls, 2000) << "the peer answered " << host->peerAnswerNumber();
        Sleep(10);
    }
    Block next = stereo();
    const BlockAnswer answer = run(next, kPatient);
    EXPECT_EQ(answer.outcome, BlockOutcome::processed);
    EXPECT_TRUE(next.echoed());
    EXPECT_EQ(report(answer, t::reportSamples), next.numSamples);
    EXPECT_EQ(host->counts().lateAnswers, 1u);
    EXPECT_EQ(host->counts().processed, static_cast<std::uint64_t>(row.held));
    EXPECT_EQ(host->state(), PeerState::running);
}

INSTANTIATE_TEST_SUITE_P(Holds, AudioBlockLateAnswer,
                         testing::Values(LateRow{"first_block", 1, 1},
                                         LateRow{"a_later_block", 3, 1},
                                         LateRow{"three_blocks_in_a_row", 2, 3}),
                         rowName<LateRow>);

// ---- A peer that never answers counts as hung after the bound, and is not
// sent blocks any more.

struct HungRow {
    const char* name;
    std::int64_t hungAfterMs;
};

void PrintTo(const HungRow& row, std::ostream* os) {
    *os << row.name;
}

class AudioBlockSilentPeer : public AreaTest, public testing::WithParamInterface<HungRow> {};

TEST_P(AudioBlockSilentPeer, CountsAsHungAfterTheBound) {
    Watchdog watchdog(100000, "a silent peer");
    const HungRow& row = GetParam();
    AudioBlockHost::Options options;
    options.hungAfterMilliseconds = row.hungAfterMs;
    start("hold:1", options);
    const pendrel::TickClock clock;
    const std::int64_t started = clock.now();
    int blocks = 0;
    for (;; ++blocks) {
        Block block = stereo(64);
        const BlockAnswer answer = run(block, 20000);
        EXPECT_TRUE(block.passedDry());
        if (host->state() == PeerState::hung) {
            break;
        }
        ASSERT_EQ(answer.outcome, BlockOutcome::late) << blocks;
        ASSERT_EQ(host->state(), PeerState::running);
    }
    EXPECT_GE(clock.microsecondsOf(clock.now() - started), row.hungAfterMs * 1000.0);
    EXPECT_GT(blocks, 0);

    // Hung is final: the next block is not sent, and passes dry at once.
    const std::uint64_t sent = host->lastSent();
    const std::uint64_t late = host->counts().late;
    Block after = stereo(64);
    EXPECT_EQ(run(after, 20000).outcome, BlockOutcome::passed);
    EXPECT_TRUE(after.passedDry());
    EXPECT_EQ(host->lastSent(), sent);
    EXPECT_EQ(host->counts().late, late);
    EXPECT_EQ(host->state(), PeerState::hung);
}

INSTANTIATE_TEST_SUITE_P(Bounds, AudioBlockSilentPeer,
                         testing::Values(HungRow{"two_seconds", pendrel::kHungAfterMilliseconds},
                                         HungRow{"shortened", 300}),
                         rowName<HungRow>);

// ---- A rogue peer's answer is refused: the block passes dry, the next is fine.

struct GarbageRow {
    const char* kind;
    BlockOutcome outcome;
    std::int64_t bound;
};

void PrintTo(const GarbageRow& row, std::ostream* os) {
    *os << row.kind;
}

class AudioBlockRogueAnswer : public AreaTest, public testing::WithParamInterface<GarbageRow> {};

TEST_P(AudioBlockRogueAnswer, IsRefusedAndTheBlockPassesDry) {
    Watchdog watchdog(100000, "a rogue answer");
    const GarbageRow& row = GetParam();
    start("garbage-" + std::string(row.kind) + ":2");
    Block first = stereo();
    ASSERT_EQ(run(first, kPatient).outcome, BlockOutcome::processed);

    Block spoilt = stereo();
    const BlockAnswer answer = run(spoilt, row.bound);
    EXPECT_EQ(answer.outcome, row.outcome);
    EXPECT_EQ(answer.points, nullptr);
    EXPECT_EQ(answer.pointCount, 0);
    EXPECT_TRUE(spoilt.passedDry());

    Block next = stereo();
    const BlockAnswer good = run(next, kPatient);
    EXPECT_EQ(good.outcome, BlockOutcome::processed);
    EXPECT_TRUE(next.echoed());
    EXPECT_EQ(report(good, t::reportSamples), next.numSamples);
    EXPECT_EQ(host->state(), PeerState::running);
    EXPECT_EQ(host->counts().processed, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AudioBlockRogueAnswer,
    testing::Values(GarbageRow{"count-over", BlockOutcome::refused, kPatient},
                    GarbageRow{"count-huge", BlockOutcome::refused, kPatient},
                    GarbageRow{"count-negative", BlockOutcome::refused, kPatient},
                    GarbageRow{"count-lowest", BlockOutcome::refused, kPatient},
                    GarbageRow{"offset-past", BlockOutcome::refused, kPatient},
                    GarbageRow{"offset-negative", BlockOutcome::refused, kPatient},
                    // An answer of a number never sent is no answer: the block is late.
                    GarbageRow{"number-ahead", BlockOutcome::late, 300000}),
    [](const testing::TestParamInfo<GarbageRow>& test) {
        std::string name = test.param.kind;
        for (char& c : name) {
            c = c == '-' ? '_' : c;
        }
        return name;
    });

// ---- A dead peer is seen at once through its process handle: the block it
// had passes dry (a wait into the patient bound would make it late), and no
// block is sent after.

struct DeathRow {
    const char* name;
    const char* mode;
    int fatal;          // the block that finds it dead
    bool killWhileHeld; // ended from outside while it holds that block
    bool killBefore;    // ended from outside before that block
};

void PrintTo(const DeathRow& row, std::ostream* os) {
    *os << row.name;
}

class AudioBlockDeadPeer : public AreaTest, public testing::WithParamInterface<DeathRow> {};

TEST_P(AudioBlockDeadPeer, IsSeenAtOnce) {
    Watchdog watchdog(100000, "a dead peer");
    const DeathRow& row = GetParam();
    start(row.mode);
    for (int i = 1; i < row.fatal; ++i) {
        Block block = stereo();
        ASSERT_EQ(run(block, kPatient).outcome, BlockOutcome::processed);
    }
    if (row.killBefore) {
        peer->kill();
    }
    std::thread killer;
    if (row.killWhileHeld) {
        killer = std::thread([this] {
            if (WaitForSingleObject(peer->held(), 20000) == WAIT_OBJECT_0) {
                peer->kill();
            }
        });
    }
    Block block = stereo();
    const BlockAnswer answer = run(block, kPatient);
    if (killer.joinable()) {
        killer.join();
    }
    EXPECT_EQ(answer.outcome, BlockOutcome::lost);
    EXPECT_TRUE(block.passedDry());
    EXPECT_EQ(host->state(), PeerState::dead);

    const std::uint64_t sent = host->lastSent();
    Block after = stereo();
    EXPECT_EQ(run(after, kPatient).outcome, BlockOutcome::passed);
    EXPECT_TRUE(after.passedDry());
    EXPECT_EQ(host->lastSent(), sent);
    EXPECT_EQ(host->counts().lost, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AudioBlockDeadPeer,
    testing::Values(DeathRow{"exits_at_its_first_block", "die:1", 1, false, false},
                    DeathRow{"exits_at_a_later_block", "die:3", 3, false, false},
                    DeathRow{"killed_while_it_holds_a_block", "hold:2", 2, true, false},
                    DeathRow{"killed_between_blocks", "echo", 3, false, true}),
    rowName<DeathRow>);

} // namespace

// The peer is this program started again: its own main, not the test runner's.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], pendrel::test::kPeerSwitch) == 0) {
        return pendrel::test::runAudioPeer(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
