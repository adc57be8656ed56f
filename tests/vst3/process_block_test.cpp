// VST3Plugin::processBlock and the edits that travel with a block: what the
// processor is handed (ProcessData and ProcessContext field by field, the input
// parameter changes) and what does not leave it during a block (its output
// parameter changes).
// White-box: a record built with the default constructor, never loaded, with a
// test processor (and controller) set directly.
#include "test_processor.h"
#include "vst3/vst3_plugin.h"

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>
#include "plugin_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::VST3Plugin;

namespace {

using pendrel::test::inside;

using Points = std::vector<std::pair<int32, ParamValue>>;

struct SeenQueue {
    ParamID id;
    Points points;
    bool operator==(const SeenQueue& other) const {
        return id == other.id && points == other.points;
    }
};
using SeenChanges = std::vector<SeenQueue>;

void PrintTo(const SeenQueue& queue, std::ostream* os) {
    *os << "{id " << queue.id << ":";
    for (const auto& point : queue.points) {
        *os << " (" << point.first << ", " << point.second << ")";
    }
    *os << "}";
}

// Read the way a plug-in reads them: through the interface, counts re-read.
SeenChanges readChanges(IParameterChanges* changes) {
    SeenChanges seen;
    if (changes == nullptr) {
        return seen;
    }
    for (int32 i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) {
            ADD_FAILURE() << "no queue at index " << i;
            continue;
        }
        SeenQueue entry{queue->getParameterId(), {}};
        for (int32 p = 0; p < queue->getPointCount(); ++p) {
            int32 offset = -1;
            ParamValue value = -1;
            if (queue->getPoint(p, offset, value) == kResultTrue) {
                entry.points.emplace_back(offset, value);
            }
        }
        seen.push_back(entry);
    }
    return seen;
}

// Everything of one process call, copied while the call runs.
struct SeenBlock {
    ProcessData data{};
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    float* inputChannels[2]{};
    float* outputChannels[2]{};
    bool hasContext = false;
    ProcessContext context{};
    int32 outputCountAtEntry = -1;
    int32 outputCountWritten = -1; // after the call's own writes
    int32 inputEventCount = -1;
    unsigned int floatMode = 0; // MXCSR inside the call
    SeenChanges changes;
};

class RecordingProcessor final : public pendrel::test::TestProcessor {
public:
    std::vector<SeenBlock> blocks;
    // Written to outputParameterChanges in every call, as a plug-in reporting
    // meters or automation back to its controller would.
    std::vector<std::pair<ParamID, ParamValue>> outputEdits;
    tresult result = kResultOk;

protected:
    tresult onProcess(ProcessData& data) override {
        SeenBlock seen;
        seen.data = data;
        seen.floatMode = _mm_getcsr();
        if (data.numInputs > 0 && data.inputs != nullptr) {
            seen.input = data.inputs[0];
            if (seen.input.channelBuffers32 != nullptr) {
                seen.inputChannels[0] = seen.input.channelBuffers32[0];
                seen.inputChannels[1] = seen.input.channelBuffers32[1];
            }
        }
        if (data.numOutputs > 0 && data.outputs != nullptr) {
            seen.output = data.outputs[0];
            if (seen.output.channelBuffers32 != nullptr) {
                seen.outputChannels[0] = seen.output.channelBuffers32[0];
                seen.outputChannels[1] = seen.output.channelBuffers32[1];
            }
        }
        if (data.processContext != nullptr) {
            seen.hasContext = true;
            seen.context = *data.processContext;
        }
        if (data.outputParameterChanges != nullptr) {
            seen.outputCountAtEntry = data.outputParameterChanges->getParameterCount();
            for (const auto& edit : outputEdits) {
                int32 index = 0;
                if (IParamValueQueue* queue =
                        data.outputParameterChanges->addParameterData(edit.first, index)) {
                    int32 point = 0;
                    queue->addPoint(0, edit.second, point);
                }
            }
            seen.outputCountWritten = data.outputParameterChanges->getParameterCount();
        }
        if (data.inputEvents != nullptr) {
            seen.inputEventCount = data.inputEvents->getEventCount();
        }
        seen.changes = readChanges(data.inputParameterChanges);
        blocks.push_back(seen);
        return result;
    }
};

// The only way output changes could reach a controller is through it: every
// call is counted, and only the teardown's own calls are expected.
class RecordingController final : public IEditController {
public:
    int setParamNormalizedCalls = 0;
    int otherCalls = 0;
    int32 references() const { return refs; }

    tresult PLUGIN_API queryInterface(const TUID requested, void** obj) override {
        if (FUnknownPrivate::iidEqual(requested, IEditController::iid) ||
            FUnknownPrivate::iidEqual(requested, FUnknown::iid)) {
            addRef();
            *obj = static_cast<IEditController*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

    tresult PLUGIN_API initialize(FUnknown*) override { return other(); }
    tresult PLUGIN_API terminate() override { return kResultOk; } // teardown
    tresult PLUGIN_API setComponentState(IBStream*) override { return other(); }
    tresult PLUGIN_API setState(IBStream*) override { return other(); }
    tresult PLUGIN_API getState(IBStream*) override { return other(); }
    int32 PLUGIN_API getParameterCount() override { return other(), 0; }
    tresult PLUGIN_API getParameterInfo(int32, ParameterInfo&) override { return other(); }
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue, String128) override {
        return other();
    }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override {
        return other();
    }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue v) override {
        return other(), v;
    }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue v) override {
        return other(), v;
    }
    ParamValue PLUGIN_API getParamNormalized(ParamID) override { return other(), 0.0; }
    tresult PLUGIN_API setParamNormalized(ParamID, ParamValue) override {
        ++setParamNormalizedCalls;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override {
        // The teardown lets go of the handler; anything else is unexpected here.
        return handler == nullptr ? kResultOk : other();
    }
    IPlugView* PLUGIN_API createView(FIDString) override { return other(), nullptr; }

private:
    tresult other() {
        ++otherCalls;
        return kResultOk;
    }
    int32 refs = 1;
};

constexpr int32 kFrames = 4096;

class ProcessBlock : public ::testing::Test {
protected:
    ProcessBlock() {
        for (int32 i = 0; i < kFrames; ++i) {
            inLeft[i] = 1.0f;
            inRight[i] = -1.0f;
            outLeft[i] = 0.25f;
            outRight[i] = 0.5f;
        }
    }
    void TearDown() override {
        plugin.reset();
        // The record held exactly one reference and gave it back.
        EXPECT_EQ(processor.references(), 1u);
    }

    void attach() { inside(*plugin).useProcessor(&processor); } // IPtr takes its own reference
    void block(int32 numSamples = 64) { inside(*plugin).processBlock(inputs, outputs, numSamples); }
    void edit(ParamID id, ParamValue value) {
        // Through the face the plug-in's controller was handed.
        IComponentHandler& handler = inside(*plugin).hostContext();
        EXPECT_EQ(handler.performEdit(id, value), kResultOk);
    }

    RecordingProcessor processor; // outlives the record
    std::unique_ptr<VST3Plugin> plugin = std::make_unique<VST3Plugin>();
    float inLeft[kFrames];
    float inRight[kFrames];
    float outLeft[kFrames];
    float outRight[kFrames];
    float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
};

TEST_F(ProcessBlock, NullProcessorLeavesOutputsAndPendingEditsAlone) {
    edit(5, 0.3);
    block(256);
    for (int32 i = 0; i < kFrames; ++i) {
        ASSERT_EQ(outLeft[i], 0.25f) << i;
        ASSERT_EQ(outRight[i], 0.5f) << i;
    }
    EXPECT_EQ(inside(*plugin).pendingChanges().getParameterCount(), 1);

    // The edit was kept for the first block that finds a processor.
    attach();
    block();
    ASSERT_EQ(processor.blocks.size(), 1u);
    EXPECT_EQ(processor.blocks[0].changes, (SeenChanges{{5, {{0, 0.3}}}}));
}

// The numSamples argument goes through unchanged and unchecked, 0 included.
TEST_F(ProcessBlock, ProcessDataAndContextFieldByFieldInEveryBlock) {
    attach();
    struct Case {
        int32 numSamples;
        float sampleRate; // the record's, a float, widened on the way
    };
    const Case cases[] = {
        {0, 44100.0f}, {1, 48000.3f}, {64, 96000.0f}, {kFrames, 22050.7f}, {0, 44100.0f}};
    for (const Case& c : cases) {
        inside(*plugin).setSampleRate(c.sampleRate);
        edit(1, 0.5); // edits in flight must not disturb the context
        block(c.numSamples);
    }
    ASSERT_EQ(processor.blocks.size(), std::size(cases));

    int64 position = 0;
    int64 lastSystemTime = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "block " << i << ", " << cases[i].numSamples << " samples");
        const SeenBlock& b = processor.blocks[i];
        EXPECT_EQ(b.data.processMode, kRealtime);
        EXPECT_EQ(b.data.symbolicSampleSize, kSample32);
        EXPECT_EQ(b.data.numSamples, cases[i].numSamples);
        EXPECT_EQ(b.data.numInputs, 1);
        EXPECT_EQ(b.data.numOutputs, 1);
        EXPECT_NE(b.data.inputs, nullptr);
        EXPECT_NE(b.data.outputs, nullptr);
        EXPECT_EQ(b.input.numChannels, 2);
        EXPECT_EQ(b.input.silenceFlags, 0u);
        // Pointer tables of our own, pointing at the host's channels.
        EXPECT_EQ(b.inputChannels[0], inLeft);
        EXPECT_EQ(b.inputChannels[1], inRight);
        EXPECT_EQ(b.output.numChannels, 2);
        EXPECT_EQ(b.output.silenceFlags, 0u);
        EXPECT_EQ(b.outputChannels[0], outLeft);
        EXPECT_EQ(b.outputChannels[1], outRight);
        EXPECT_EQ(b.data.inputParameterChanges, &inside(*plugin).inputChanges());
        EXPECT_EQ(b.data.outputParameterChanges, &inside(*plugin).outputChanges());
        // Lists of our own, empty on the way in.
        ASSERT_NE(b.data.inputEvents, nullptr);
        ASSERT_NE(b.data.outputEvents, nullptr);
        EXPECT_EQ(b.data.inputEvents, &inside(*plugin).inputEvents());
        EXPECT_EQ(b.data.outputEvents, &inside(*plugin).outputEvents());
        EXPECT_EQ(b.inputEventCount, 0);

        ASSERT_TRUE(b.hasContext);
        const ProcessContext& ctx = b.context;
        // Free-running: the position and the system time are valid, tempo and
        // signature are not (they hold 120 BPM, 4/4 for plug-ins that read them).
        EXPECT_EQ(ctx.state,
                  static_cast<uint32>(ProcessContext::kPlaying | ProcessContext::kContTimeValid |
                                      ProcessContext::kSystemTimeValid));
        EXPECT_EQ(ctx.sampleRate, static_cast<double>(cases[i].sampleRate));
        EXPECT_EQ(ctx.tempo, 120.0);
        EXPECT_EQ(ctx.timeSigNumerator, 4);
        EXPECT_EQ(ctx.timeSigDenominator, 4);
        // The position is the count of samples processed before this block.
        EXPECT_EQ(ctx.projectTimeSamples, position);
        EXPECT_EQ(ctx.continousTimeSamples, position);
        EXPECT_DOUBLE_EQ(ctx.projectTimeMusic,
                         static_cast<double>(position) / ctx.sampleRate * 2.0);
        EXPECT_GT(ctx.systemTime, 0);
        EXPECT_GE(ctx.systemTime, lastSystemTime);
        lastSystemTime = ctx.systemTime;
        position += cases[i].numSamples;
        EXPECT_EQ(ctx.cycleStartMusic, 0.0);
        EXPECT_EQ(ctx.cycleEndMusic, 0.0);
        EXPECT_EQ(ctx.chord.keyNote, 0);
        EXPECT_EQ(ctx.chord.rootNote, 0);
        EXPECT_EQ(ctx.chord.chordMask, 0);
        EXPECT_EQ(ctx.smpteOffsetSubframes, 0);
        EXPECT_EQ(ctx.frameRate.framesPerSecond, 0u);
        EXPECT_EQ(ctx.frameRate.flags, 0u);
        EXPECT_EQ(ctx.samplesToNextClock, 0);
    }
}

// Edits made between blocks (through performEdit), and what each following
// block's processor sees as its input parameter changes.
TEST_F(ProcessBlock, PendingEditsBecomeTheNextBlocksInputChangesOnce) {
    struct Edit {
        ParamID id;
        ParamValue value;
    };
    struct Round {
        std::vector<Edit> edits; // before the block
        SeenChanges expected;    // seen by that block
    };
    struct Case {
        const char* name;
        std::vector<Round> rounds;
    };
    const ParamID A = 10;
    const ParamID B = 20;
    const std::vector<Case> cases = {
        {"no edits give an empty list", {{{}, {}}, {{}, {}}}},
        {"0.2, 0.7, 0.5 arrive as one point 0.5 at offset 0",
         {{{{7, 0.2}, {7, 0.7}, {7, 0.5}}, {{7, {{0, 0.5}}}}}, {{}, {}}}},
        {"B then A arrive as two queues, B first",
         {{{{B, 0.1}, {A, 0.2}}, {{B, {{0, 0.1}}}, {A, {{0, 0.2}}}}}}},
        {"a parameter keeps the place of its first edit",
         {{{{B, 0.1}, {A, 0.2}, {B, 0.3}}, {{B, {{0, 0.3}}}, {A, {{0, 0.2}}}}}}},
        {"kNoParamId is dropped",
         {{{{kNoParamId, 0.4}, {3, 0.6}, {kNoParamId, 0.1}}, {{3, {{0, 0.6}}}}}}},
        {"only kNoParamId leaves the list empty", {{{{kNoParamId, 0.4}}, {}}, {{}, {}}}},
        {"id 0 is an ordinary id", {{{{0, 1.0}}, {{0, {{0, 1.0}}}}}}},
        {"a block carries only the edits since the previous one",
         {{{{1, 0.1}, {2, 0.2}}, {{1, {{0, 0.1}}}, {2, {{0, 0.2}}}}},
          {{{3, 0.3}}, {{3, {{0, 0.3}}}}},
          {{}, {}}}},
        {"a reused queue forgets its previous parameter's point",
         {{{{1, 0.1}, {2, 0.2}}, {{1, {{0, 0.1}}}, {2, {{0, 0.2}}}}},
          {{{2, 0.9}}, {{2, {{0, 0.9}}}}}}},
        {"the same values again are delivered again",
         {{{{4, 0.5}}, {{4, {{0, 0.5}}}}}, {{{4, 0.5}}, {{4, {{0, 0.5}}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProcessor local;
        {
            VST3Plugin record;
            inside(record).useProcessor(&local);
            IComponentHandler& handler = inside(record).hostContext();
            for (const Round& round : c.rounds) {
                for (const Edit& e : round.edits) {
                    EXPECT_EQ(handler.performEdit(e.id, e.value), kResultOk);
                }
                inside(record).processBlock(inputs, outputs, 32);
            }
        }
        ASSERT_EQ(local.blocks.size(), c.rounds.size());
        for (size_t r = 0; r < c.rounds.size(); ++r) {
            EXPECT_EQ(local.blocks[r].changes, c.rounds[r].expected) << "block " << r;
        }
        EXPECT_EQ(local.references(), 1u);
    }
}

// Output changes are kept for the window thread (publishOutputValues), never
// handed to the controller from the audio thread.
TEST_F(ProcessBlock, OutputChangesNeverReachTheControllerFromABlockAndAreGoneNextBlock) {
    RecordingController controller;
    inside(*plugin).controller() = &controller;
    attach();
    processor.outputEdits = {{4, 0.9}, {5, 0.1}};

    block();
    // The processor really wrote into the list it was given, which is empty
    // again once the block is over.
    ASSERT_EQ(processor.blocks.size(), 1u);
    EXPECT_EQ(processor.blocks[0].outputCountWritten, 2);
    EXPECT_EQ(inside(*plugin).outputChanges().getParameterCount(), 0);
    block();
    edit(6, 0.2);
    block();

    ASSERT_EQ(processor.blocks.size(), 3u);
    for (size_t i = 0; i < processor.blocks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        EXPECT_EQ(processor.blocks[i].outputCountAtEntry, 0);
    }
    // Not echoed back to the processor as input either.
    EXPECT_EQ(processor.blocks[1].changes, SeenChanges{});
    EXPECT_EQ(processor.blocks[2].changes, (SeenChanges{{6, {{0, 0.2}}}}));
    EXPECT_EQ(controller.setParamNormalizedCalls, 0);
    EXPECT_EQ(controller.otherCalls, 0);

    plugin.reset();
    EXPECT_EQ(controller.references(), 1);
    EXPECT_EQ(controller.setParamNormalizedCalls, 0);
}

TEST_F(ProcessBlock, EditsCarriedByAFailingProcessAreNotDeliveredAgain) {
    attach();
    processor.result = kResultFalse;
    edit(1, 0.5);
    block();
    processor.result = kResultOk;
    block();
    ASSERT_EQ(processor.blocks.size(), 2u);
    EXPECT_EQ(processor.blocks[0].changes, (SeenChanges{{1, {{0, 0.5}}}}));
    EXPECT_EQ(processor.blocks[1].changes, SeenChanges{});
}

// Once the lists have grown to what a block carries, blocks and edits reuse
// their storage instead of growing it.
TEST_F(ProcessBlock, ListsStopGrowingOnceTheyHoldWhatABlockCarries) {
    attach();
    processor.outputEdits = {{100, 0.1}, {101, 0.2}, {102, 0.3}};
    for (int round = 0; round < 3; ++round) {
        for (ParamID id = 0; id < 8; ++id) {
            edit(id, 0.1 * round);
        }
        block();
    }
    const size_t input = inside(*plugin).inputChanges().queueCapacity();
    const size_t output = inside(*plugin).outputChanges().queueCapacity();
    const size_t pending = inside(*plugin).pendingChanges().queueCapacity();
    EXPECT_EQ(input, 8u);
    EXPECT_EQ(output, 3u);
    EXPECT_EQ(pending, 8u);
    for (int round = 0; round < 5; ++round) {
        for (ParamID id = 8; id > 0; --id) {
            edit(id - 1, 0.05 * round);
        }
        block();
    }
    EXPECT_EQ(inside(*plugin).inputChanges().queueCapacity(), input);
    EXPECT_EQ(inside(*plugin).outputChanges().queueCapacity(), output);
    EXPECT_EQ(inside(*plugin).pendingChanges().queueCapacity(), pending);
    ASSERT_EQ(processor.blocks.size(), 8u);
    EXPECT_EQ(processor.blocks.back().changes.size(), 8u);
    EXPECT_EQ(processor.blocks.back().changes.front().id, 7u);
}

// The position counts the samples processed since the plug-in was activated,
// piece by piece when a block is longer than the set-up maximum, and starts
// again at 0 when it is switched off and on.
TEST_F(ProcessBlock, TransportPositionAdvancesByEachBlockAndRestartsOnActivation) {
    attach();
    plugin->setupProcessing(100, 44100.0f);
    plugin->activate();
    block(64);
    block(64);
    block(250); // 100 + 100 + 50
    block(0);
    plugin->deactivate();
    plugin->activate();
    block(32);
    block(32);
    std::vector<int64> positions;
    std::vector<int32> lengths;
    for (const SeenBlock& b : processor.blocks) {
        positions.push_back(b.context.projectTimeSamples);
        lengths.push_back(b.data.numSamples);
        EXPECT_EQ(b.context.continousTimeSamples, b.context.projectTimeSamples);
    }
    EXPECT_EQ(positions, (std::vector<int64>{0, 64, 128, 228, 328, 378, 0, 32}));
    EXPECT_EQ(lengths, (std::vector<int32>{64, 64, 100, 100, 50, 0, 32, 32}));
}

// Whether a block reaches the processor follows each setup: a refused one
// passes blocks through until one is accepted, whose rate the context then has.
TEST_F(ProcessBlock, ARefusedSetupPassesBlocksThroughUntilOneIsAccepted) {
    attach();
    const struct {
        tresult answer;
        float rate;
        bool processed;
    } setups[] = {
        {kResultOk, 44100.0f, true},
        {kResultFalse, 48000.0f, false},
        {kResultFalse, 48000.0f, false},
        {kResultOk, 96000.0f, true},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(testing::Message() << "answer " << s.answer << ", rate " << s.rate);
        processor.setupAnswer = s.answer;
        plugin->setupProcessing(64, s.rate);
        const size_t before = processor.blocks.size();
        outLeft[0] = 0.25f;
        block(64);
        ASSERT_EQ(processor.blocks.size(), before + (s.processed ? 1u : 0u));
        if (s.processed) {
            EXPECT_EQ(processor.blocks.back().context.sampleRate, static_cast<double>(s.rate));
        } else {
            EXPECT_EQ(outLeft[0], inLeft[0]); // passed through
        }
    }
}

// The context of every block follows from the samples processed alone: the
// positions, the music position at 120 BPM and the 4/4 bar it lies in, over
// many blocks and several bar lines, through a change of rate and a restart.
// The rate's fields and the flags hold in every block, and the system time
// counts on by the samples (never backwards), corrected from the counter now
// and then.
TEST_F(ProcessBlock, ContextFollowsTheSampleCountOverManyBlocks) {
    attach();
    plugin->setupProcessing(kFrames, 44100.0f);
    plugin->activate();
    struct Stretch {
        float rate;
        int32 blocks;
        int32 samples;
        bool restartFirst; // switched off and on before: from sample 0 again
    };
    const Stretch stretches[] = {
        {44100.0f, 300, 999, false}, // 299,700 samples: three bar lines of 88,200
        {48000.0f, 200, 1001, false},
        {48000.0f, 100, 777, true},
    };
    int64 position = 0;
    int64 lastTime = 0;
    int corrections = 0; // blocks whose time moved by other than their samples
    int blocks = 0;
    for (const Stretch& s : stretches) {
        if (s.restartFirst) {
            plugin->deactivate();
            plugin->activate();
            position = 0;
        }
        inside(*plugin).setSampleRate(s.rate);
        const size_t first = processor.blocks.size();
        for (int32 b = 0; b < s.blocks; ++b) {
            block(s.samples);
        }
        ASSERT_EQ(processor.blocks.size(), first + static_cast<size_t>(s.blocks));
        for (size_t i = first; i < processor.blocks.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "rate " << s.rate << ", sample " << position);
            ASSERT_TRUE(processor.blocks[i].hasContext);
            const ProcessContext& ctx = processor.blocks[i].context;
            EXPECT_EQ(ctx.state, static_cast<uint32>(ProcessContext::kPlaying |
                                                     ProcessContext::kContTimeValid |
                                                     ProcessContext::kSystemTimeValid));
            EXPECT_EQ(ctx.sampleRate, static_cast<double>(s.rate));
            EXPECT_EQ(ctx.tempo, 120.0);
            EXPECT_EQ(ctx.timeSigNumerator, 4);
            EXPECT_EQ(ctx.timeSigDenominator, 4);
            EXPECT_EQ(ctx.projectTimeSamples, position);
            EXPECT_EQ(ctx.continousTimeSamples, position);
            const double quarters = static_cast<double>(position) * 2.0 / s.rate;
            EXPECT_DOUBLE_EQ(ctx.projectTimeMusic, quarters);
            EXPECT_EQ(ctx.barPositionMusic, std::floor(quarters / 4.0) * 4.0);
            EXPECT_GE(ctx.systemTime, lastTime);
            if (i > first) {
                const double moved = static_cast<double>(ctx.systemTime - lastTime);
                if (std::fabs(moved - s.samples * 1e9 / s.rate) > 1.0) {
                    ++corrections;
                }
            }
            lastTime = ctx.systemTime;
            position += s.samples;
            ++blocks;
        }
    }
    // The counter is read every 64 blocks, and again after the restart.
    EXPECT_LE(corrections, blocks / 64 + 2);
}

// Flush-to-zero and denormals-are-zero inside process, the caller's mode after.
TEST_F(ProcessBlock, DenormalsAreFlushedDuringProcessOnly) {
    attach();
    // The control bits only: the exception flags are sticky and any inexact
    // operation raises one.
    const auto mode = [] { return _mm_getcsr() & ~0x3Fu; };
    const unsigned int callerMode = mode();
    _mm_setcsr(callerMode & ~0x8040u);
    block(16);
    EXPECT_EQ(mode(), callerMode & ~0x8040u);
    _mm_setcsr(callerMode);
    // A caller that flushes already keeps its mode.
    _mm_setcsr(callerMode | 0x8040u);
    block(16);
    EXPECT_EQ(mode(), callerMode | 0x8040u);
    _mm_setcsr(callerMode);
    ASSERT_EQ(processor.blocks.size(), 2u);
    EXPECT_EQ(processor.blocks[0].floatMode & 0x8040u, 0x8040u);
    EXPECT_EQ(processor.blocks[1].floatMode & 0x8040u, 0x8040u);
}

} // namespace
