// Edits from an editor thread while the audio thread processes blocks: the two
// meet only in the pending edits, which must come through whole and in order.
#include "test_processor.h"
#include "vst3/vst3_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include "plugin_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::VST3Plugin;

namespace {

using pendrel::test::inside;

constexpr ParamID kParameters = 256;
constexpr int kPhases = 30;
constexpr int kRoundsPerPhase = 100;
constexpr int kRounds = kPhases * kRoundsPerPhase;

// Value of round r: rises with every round, so a value that goes back down
// means an older edit arrived after a newer one.
ParamValue valueOf(int round, ParamID id) {
    return (round + 1) / double(kRounds + 1) - id * 1e-9;
}

// Keeps the last value per parameter (readable from the editor thread) and
// checks what a plug-in may rely on: one point at offset 0 per queue, each id
// once per block, values never going back to an older edit.
class LastValueProcessor final : public pendrel::test::TestProcessor {
public:
    LastValueProcessor() : last(new std::atomic<ParamValue>[kParameters]) {
        for (ParamID id = 0; id < kParameters; ++id) {
            last[id].store(-1.0);
        }
    }

    std::unique_ptr<std::atomic<ParamValue>[]> last;
    std::atomic<int> blocks{0};
    std::atomic<int> blocksWithEdits{0};
    std::atomic<int> faults{0};

protected:
    tresult onProcess(ProcessData& data) override {
        IParameterChanges* changes = data.inputParameterChanges;
        if (changes == nullptr) {
            ++faults;
        } else {
            std::vector<bool> seen(kParameters, false);
            const int32 count = changes->getParameterCount();
            if (count > 0) {
                ++blocksWithEdits;
            }
            for (int32 i = 0; i < count; ++i) {
                IParamValueQueue* queue = changes->getParameterData(i);
                int32 offset = -1;
                ParamValue value = -1;
                if (queue == nullptr || queue->getParameterId() >= kParameters ||
                    seen[queue->getParameterId()] || queue->getPointCount() != 1 ||
                    queue->getPoint(0, offset, value) != kResultTrue || offset != 0 ||
                    value < last[queue->getParameterId()].load()) {
                    ++faults;
                    continue;
                }
                seen[queue->getParameterId()] = true;
                last[queue->getParameterId()].store(value);
            }
        }
        blocks.fetch_add(1, std::memory_order_release);
        return kResultOk;
    }
};

// Polls, with a generous bound, until `processor` has finished `more` blocks
// beyond `from`.
bool waitForBlocks(const LastValueProcessor& processor, int from, int more) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (processor.blocks.load(std::memory_order_acquire) < from + more) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The editor edits every parameter round after round; after each phase it
// stops until two more blocks have run (the second began after the last edit,
// so it found the guard free) and checks that every last value arrived. Edits
// lost or torn while both threads ran show up there.
TEST(EditConcurrency, EditorThreadEditsWhileAudioThreadProcesses) {
    LastValueProcessor processor;
    int phasesWithLostEdits = 0;
    bool audioStalled = false;
    {
        VST3Plugin plugin;
        inside(plugin).useProcessor(&processor);
        // Growing the lists while both run is part of what is tested: nothing
        // is reserved ahead.
        float inL[128] = {};
        float inR[128] = {};
        float outL[128] = {};
        float outR[128] = {};
        float* inputs[2] = {inL, inR};
        float* outputs[2] = {outL, outR};

        std::atomic<bool> editorDone{false};
        std::thread audio([&] {
            // Ends when the editor has finished its fixed number of edits.
            while (!editorDone.load(std::memory_order_acquire)) {
                inside(plugin).processBlock(inputs, outputs, 128);
            }
        });
        std::thread editor([&] {
            // Through the face the plug-in's controller is handed.
            IComponentHandler& handler = inside(plugin).hostContext();
            if (!waitForBlocks(processor, 0, 1)) { // overlap with running blocks
                audioStalled = true;
            }
            for (int phase = 0; phase < kPhases && !audioStalled; ++phase) {
                int round = phase * kRoundsPerPhase;
                for (; round < (phase + 1) * kRoundsPerPhase; ++round) {
                    // Alternate directions so queue order differs from id order.
                    for (ParamID n = 0; n < kParameters; ++n) {
                        const ParamID id = round % 2 == 0 ? n : kParameters - 1 - n;
                        handler.performEdit(id, valueOf(round, id));
                    }
                }
                if (!waitForBlocks(processor, processor.blocks.load(), 2)) {
                    audioStalled = true;
                    break;
                }
                for (ParamID id = 0; id < kParameters; ++id) {
                    if (processor.last[id].load() != valueOf(round - 1, id)) {
                        ++phasesWithLostEdits;
                        break;
                    }
                }
            }
            editorDone.store(true, std::memory_order_release);
        });
        editor.join();
        audio.join();

        // Nothing is left pending once a block has run with the editor idle.
        inside(plugin).processBlock(inputs, outputs, 128);
        EXPECT_EQ(inside(plugin).pendingChanges().getParameterCount(), 0);
    }

    ASSERT_FALSE(audioStalled) << "the audio thread stopped processing blocks";
    EXPECT_EQ(processor.faults.load(), 0);
    EXPECT_EQ(phasesWithLostEdits, 0);
    // Every phase's edits arrived in some block. How many blocks found the guard
    // free while the editor was still appending depends on the scheduler (on a
    // busy machine, none may): not something to assert.
    EXPECT_GE(processor.blocksWithEdits.load(), kPhases);
    for (ParamID id = 0; id < kParameters; ++id) {
        ASSERT_EQ(processor.last[id].load(), valueOf(kRounds - 1, id)) << "parameter " << id;
    }
    EXPECT_EQ(processor.references(), 1u);
}

} // namespace
