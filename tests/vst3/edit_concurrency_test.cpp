// Edits from an editor thread while the audio thread processes blocks: the two
// meet only in the pending edits, which must come through whole and in order.
#include "test_processor.h"
#include "vst3/vst3_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::VST3Plugin;

namespace {

constexpr ParamID kParameters = 256;
constexpr int kRounds = 400;

// Value of round r: rises with every round, so a value that goes back down
// means an older edit arrived after a newer one.
ParamValue valueOf(int round, ParamID id) {
    return (round + 1) / double(kRounds + 1) - id * 1e-9;
}

// Keeps the last value per parameter and checks what a plug-in may rely on:
// one point at offset 0 per queue, each id once per block, values never
// going back to an older edit.
class LastValueProcessor final : public pendrel::test::TestProcessor {
public:
    LastValueProcessor() : last(kParameters, -1.0) {}

    std::vector<ParamValue> last;
    int blocks = 0;
    int blocksWithEdits = 0;
    int faults = 0;
    std::atomic<int> processed{0};

protected:
    tresult onProcess(ProcessData& data) override {
        ++blocks;
        IParameterChanges* changes = data.inputParameterChanges;
        if (changes == nullptr) {
            ++faults;
            return kResultOk;
        }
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
                value < last[queue->getParameterId()]) {
                ++faults;
                continue;
            }
            seen[queue->getParameterId()] = true;
            last[queue->getParameterId()] = value;
        }
        processed.fetch_add(1, std::memory_order_release);
        return kResultOk;
    }
};

TEST(EditConcurrency, EditorThreadEditsWhileAudioThreadProcesses) {
    LastValueProcessor processor;
    {
        VST3Plugin plugin;
        plugin.processor = &processor;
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
            // Ends when the editor has finished, which it does after a fixed
            // number of edits.
            while (!editorDone.load(std::memory_order_acquire)) {
                plugin.processBlock(inputs, outputs, 128);
            }
        });
        std::thread editor([&] {
            // Start once the audio thread is running blocks, so the two overlap.
            while (processor.processed.load(std::memory_order_acquire) == 0) {
                std::this_thread::yield();
            }
            IComponentHandler& handler = plugin.hostContext;
            for (int round = 0; round < kRounds; ++round) {
                // Alternate directions so queue order differs from id order.
                for (ParamID n = 0; n < kParameters; ++n) {
                    const ParamID id = round % 2 == 0 ? n : kParameters - 1 - n;
                    handler.performEdit(id, valueOf(round, id));
                }
            }
            editorDone.store(true, std::memory_order_release);
        });
        editor.join();
        audio.join();

        // Whatever was still pending goes with the next block.
        plugin.processBlock(inputs, outputs, 128);
        EXPECT_EQ(plugin.pendingChanges.getParameterCount(), 0);
    }

    EXPECT_EQ(processor.faults, 0);
    EXPECT_GT(processor.blocks, 1);
    EXPECT_GT(processor.blocksWithEdits, 0);
    for (ParamID id = 0; id < kParameters; ++id) {
        ASSERT_EQ(processor.last[id], valueOf(kRounds - 1, id)) << "parameter " << id;
    }
    EXPECT_EQ(processor.references(), 1u);
}

} // namespace
