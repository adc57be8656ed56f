// Rate, block size, resume and suspend with a plug-in loaded: a processor is
// set up only while inactive, switched only when that changes its state, and
// none of these calls runs while another thread holds the effect's lock.
#include "lock_waiter.h"
#include "loading_effect.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Lines = std::vector<std::string>;

// Each test starts with the "normal" plug-in loaded and active. The journal is cleared after the
// load, so the lines a test sees come from its own calls.
class Activation : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_TRUE(load("normal")) << journal::dump();
        journal::clear();
    }
    // Narrows the journal to set-up and switching, so that other calls into the plug-in do not
    // disturb the exact sequences compared.
    static Lines switching() {
        return journalOf(
            {"processor.setupProcessing", "component.setActive", "processor.setProcessing"});
    }
};

// One host call and the complete setup expected from it. A setup carries both values, so each row
// also names the one its call leaves alone: the block size row expects 256 samples at the
// unchanged 44100.
struct Reconfiguration {
    const char* name;
    void (*call)(RAudioEffect&);
    int maxSamples; // the one setup it must cause
    const char* rate;
};
// GoogleTest finds this by its name and prints the row's name instead of its raw bytes.
void PrintTo(const Reconfiguration& r, std::ostream* os) {
    *os << r.name;
}

class Reconfigure : public Activation, public testing::WithParamInterface<Reconfiguration> {};

// The order is the point: VST 3 allows setupProcessing only on an inactive component, so
// processing stops before the deactivation, and both are restored in reverse afterwards.
TEST_P(Reconfigure, AnActivePluginIsSwitchedOffAndOnAroundTheSetup) {
    GetParam().call(*face());
    EXPECT_EQ(switching(), (Lines{kStopProcessing, kDeactivate,
                                  setupLine(GetParam().maxSamples, GetParam().rate), kActivate,
                                  kStartProcessing}));
    EXPECT_TRUE(loaded()->isActive());
}

TEST_P(Reconfigure, AnInactivePluginIsOnlySetUp) {
    face()->suspend();
    // Drops the lines of the suspend itself, leaving only what the reconfiguration causes.
    journal::clear();
    GetParam().call(*face());
    // One setup and no activation: a new rate or block size must not undo the host's suspend.
    EXPECT_EQ(switching(), (Lines{setupLine(GetParam().maxSamples, GetParam().rate)}));
    EXPECT_FALSE(loaded()->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    RateOrBlockSize, Reconfigure,
    testing::Values(
        Reconfiguration{"SampleRate", [](RAudioEffect& e) { e.setSampleRate(48000.0f); }, 1024,
                        "48000"},
        Reconfiguration{"BlockSize", [](RAudioEffect& e) { e.setBlockSize(256); }, 256, "44100"}),
    [](const testing::TestParamInfo<Reconfiguration>& test) { return test.param.name; });

// The steps run in order on one plug-in, each starting from the state the last one left, so moving
// one changes what the others must expect. The load leaves the plug-in active, which is why the
// first resume expects no calls.
TEST_F(Activation, ResumeAndSuspendActOnlyWhenTheyChangeTheState) {
    struct Step {
        const char* name;
        void (RAudioEffect::*call)();
        Lines expected;
    };
    const Step steps[] = {
        {"resume right after the load", &RAudioEffect::resume, {}},
        {"suspend", &RAudioEffect::suspend, {kStopProcessing, kDeactivate}},
        {"suspend again", &RAudioEffect::suspend, {}},
        {"resume", &RAudioEffect::resume, {kActivate, kStartProcessing}},
        {"resume again", &RAudioEffect::resume, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        journal::clear();
        (face()->*step.call)();
        EXPECT_EQ(switching(), step.expected);
    }
}

// The host's suspend holds for a plug-in loaded meanwhile: it is set up but not
// activated, and its blocks pass through, until the host resumes.
TEST_F(Activation, ALoadWhileSuspendedStaysInactiveUntilTheHostResumes) {
    face()->suspend();
    journal::clear();
    ASSERT_TRUE(load("single_object"));
    EXPECT_FALSE(loaded()->isActive());
    // setupProcessing is left out of this filter because the load may set the processor up; only
    // switching is forbidden here.
    EXPECT_EQ(journalOf({"component.setActive", "processor.setProcessing"}), Lines{})
        << journal::dump();

    float left[8] = {1, 2, 3, 4, 5, 6, 7, 8}, right[8] = {};
    float* channels[2] = {left, right};
    // The same arrays serve as input and output, so the audio is processed in place.
    face()->processAudio(channels, channels, 8);
    EXPECT_EQ(journal::countOf("processor.process"), 0) << journal::dump();

    journal::clear();
    face()->resume();
    EXPECT_TRUE(loaded()->isActive());
    EXPECT_EQ(switching(), (Lines{kActivate, kStartProcessing}));
    face()->processAudio(channels, channels, 8);
    // The space after the 8 keeps a longer count such as 80 from matching.
    EXPECT_EQ(journal::countOf("processor.process samples=8 "), 1) << journal::dump();
}

// Each of these calls into the plug-in and must not do so while another thread
// (a load, a state restore) holds the effect's state lock.
TEST_F(Activation, HostCallsIntoThePluginWaitForTheStateLock) {
    struct Case {
        const char* name;
        std::function<void(RAudioEffect&)> prepare; // leaves a state the call changes
        std::function<void(RAudioEffect&)> call;
    };
    const Case cases[] = {
        {"setSampleRate", [](RAudioEffect&) {}, [](RAudioEffect& e) { e.setSampleRate(32000.0f); }},
        {"setBlockSize", [](RAudioEffect&) {}, [](RAudioEffect& e) { e.setBlockSize(128); }},
        {"suspend", [](RAudioEffect&) {}, [](RAudioEffect& e) { e.suspend(); }},
        {"resume", [](RAudioEffect& e) { e.suspend(); }, [](RAudioEffect& e) { e.resume(); }},
        {"shutdown", [](RAudioEffect&) {}, [](RAudioEffect& e) { e.shutdown(); }},
    };
    // A host without a loop, whose calls run where they are made: then two
    // threads can reach the record at once, and the lock is all that keeps
    // them apart.
    ASSERT_TRUE(withoutALoop());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (loaded() == nullptr) {
            ASSERT_TRUE(load("normal"));
        }
        c.prepare(*face());
        journal::clear();

        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Worker holder([&] {
            inside(effect()).stateLock().enter();
            SetEvent(held);
            WaitForSingleObject(letGo, 30000);
            inside(effect()).stateLock().leave();
        });
        holder.onExit = [&] { SetEvent(letGo); };
        ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);

        Worker caller([&] { c.call(*face()); });
        EXPECT_TRUE(waitsForStateLock(inside(effect()).stateLock(), caller));
        EXPECT_EQ(journal::lines(), Lines{}) << "the plug-in was called while the lock was held";
        SetEvent(letGo);
        holder.join();
        caller.join();
        EXPECT_FALSE(journal::lines().empty()) << "the call did nothing at all";
        CloseHandle(held);
        CloseHandle(letGo);
    }
}

} // namespace
