// The output-parameter table between its two threads, as Pendrel runs it: the
// audio thread takes the last value of each output parameter every block while
// the window thread's timer publishes the changed ones. Under ThreadSanitizer
// every access of both threads is checked. Whatever the interleaving, a publish
// that starts after a block must leave the controller with that block's
// values, and the controller never sees a value go back or the same value
// twice in a row.
#include "vst3/process/output_values.h"
#include "vst3/process/parameter_changes.h"

#include "recording_controller.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::native::RecordingController;
using pendrel::native::Watchdog;

// A number one thread raises and another waits for, with a bound.
class Mark {
public:
    void set(int to) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            value = to;
        }
        changed.notify_all();
    }
    int get() {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
    bool waitFor(int atLeast, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return value >= atLeast; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int value = -1;
};

struct Written {
    ParamID id;
    int everyBlocks; // its value rises every this many blocks, else stays
};

const Written kWritten[] = {{3, 1}, {21, 3}, {8, 7}};
constexpr ParamID kNeverWritten = 40;
constexpr ParamID kNotInTable = 99;
// The audio thread stops after each burst until the timer has published once
// more: each stop is a point where the controller must hold the latest values,
// so a value lost between the two threads shows at the stop after it.
constexpr int kBursts = 2000;
constexpr int kBlocksPerBurst = 10; // no fewer than the largest everyBlocks
constexpr int kBlocks = kBursts * kBlocksPerBurst;

// Rising in steps, so that some publishes find a value written again unchanged.
ParamValue level(const Written& written, int block) {
    return static_cast<ParamValue>(block / written.everyBlocks + 1) / (kBlocks + 1);
}

TEST(OutputValuesThreads, APublishAfterABlockHandsOverThatBlocksValues) {
    const Watchdog watchdog(std::chrono::seconds(60), "the audio and timer threads");
    pendrel::OutputValues table;
    table.build({kNeverWritten, 21, 8, 3}); // before the threads start, as at load
    RecordingController controller;
    Mark burstsEnded;
    Mark burstsChecked;
    std::atomic<bool> audioGaveUp{false};

    std::thread audio([&] {
        pendrel::ParameterChanges changes;
        changes.reserve(4, 2);
        for (int burst = 0; burst < kBursts; ++burst) {
            for (int i = 0; i < kBlocksPerBurst; ++i) {
                const int block = burst * kBlocksPerBurst + i;
                changes.clearQueue();
                int32 index = -1;
                for (const Written& one : kWritten) {
                    IParamValueQueue* queue = changes.addParameterData(one.id, index);
                    // A later offset carries the value that counts; the earlier
                    // one is added after it and must not win.
                    queue->addPoint(32, level(one, block), index);
                    queue->addPoint(0, 1.0, index);
                }
                changes.addParameterData(kNotInTable, index)->addPoint(0, 0.5, index);
                table.take(changes);
            }
            burstsEnded.set(burst);
            if (!burstsChecked.waitFor(burst, std::chrono::seconds(20))) {
                audioGaveUp.store(true);
                return;
            }
        }
    });

    // The timer: publishes all the time, and checks the controller after the
    // first publish that began once a burst had ended.
    int checked = -1;
    int stale = 0;
    int firstStale = -1;
    while (checked < kBursts - 1 && !audioGaveUp.load()) {
        const int ended = burstsEnded.get();
        table.publish(controller);
        if (ended <= checked) {
            continue;
        }
        const int lastBlock = ended * kBlocksPerBurst + kBlocksPerBurst - 1;
        for (const Written& one : kWritten) {
            const std::vector<double>& sent = controller.sentPerId[one.id];
            if (sent.empty() || sent.back() != level(one, lastBlock)) {
                ++stale;
                firstStale = firstStale < 0 ? ended : firstStale;
            }
        }
        checked = ended;
        burstsChecked.set(ended);
    }
    audio.join();

    ASSERT_FALSE(audioGaveUp.load()) << "the timer did not take burst " << checked + 1;
    EXPECT_EQ(stale, 0) << "values older than the last block were left, first after burst "
                        << firstStale;
    for (const Written& one : kWritten) {
        SCOPED_TRACE(testing::Message() << "id " << one.id);
        const std::vector<double>& sent = controller.sentPerId[one.id];
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), level(one, kBlocks - 1));
        for (size_t i = 1; i < sent.size(); ++i) {
            ASSERT_LT(sent[i - 1], sent[i]) << "sent #" << i;
        }
    }
    EXPECT_EQ(controller.sentPerId.count(kNeverWritten), 0u);
    EXPECT_EQ(controller.sentPerId.count(kNotInTable), 0u);
}

} // namespace
