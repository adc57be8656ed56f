// A plug-in that crashed or hung in our process is moved to a separate
// process by itself: its class is written into the settings with the reason,
// and its next load, from Browse or a project's chunk, in this effect or
// another, runs separately and says why. The environment variable still
// overrides that.
#include "effect/settings/settings_file.h"
#include "lock_waiter.h"
#include "settings_folder.h"
#include "thread_helpers.h"
#include "watchdog.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

const char kCrashed[] = "The plugin crashed and was switched off!";
const char kHung[] = "The plugin stopped responding and was switched off!";
const char kLoadedHere[] = "Fixture normal plugin loaded!";

enum class Fault { crashInLoad, crashInBlock, hangInBlock };

struct Case {
    const char* name;
    Fault fault;
    const char* switchedOff; // the status then
    SeparateReason reason;
    const char* nextLoad; // the status of the next load
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"CrashInTheLoad", Fault::crashInLoad, kCrashed, SeparateReason::crashed,
     "Fixture normal plugin loaded in a separate process (it crashed here before)!"},
    {"CrashInABlock", Fault::crashInBlock, kCrashed, SeparateReason::crashed,
     "Fixture normal plugin loaded in a separate process (it crashed here before)!"},
    {"HangInABlock", Fault::hangInBlock, kHung, SeparateReason::hung,
     "Fixture normal plugin loaded in a separate process (it stopped responding here before)!"},
};

void runBlock(RAudioEffect& face) {
    std::vector<float> samples(4 * 64, 0.25f);
    float* in[2] = {samples.data(), samples.data() + 64};
    float* out[2] = {samples.data() + 128, samples.data() + 192};
    face.processAudio(in, out, 64);
}

// Another effect of the same process, as a second instance in a project.
class OtherEffect {
public:
    explicit OtherEffect(FakeHost& host) {
        EXPECT_EQ(
            reference.get()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()),
            1);
    }
    ~OtherEffect() { reference.get()->shutdown(); }
    OtherEffect(const OtherEffect&) = delete;
    OtherEffect& operator=(const OtherEffect&) = delete;

    PendrelPlugin& effect() const { return *static_cast<PendrelPlugin*>(reference.get()); }
    void load(const char* fixture) const {
        inside(effect()).nameModule(pendrel_test::fixturePath(fixture));
        effect().loadPlugin(false);
    }
    void restore(const Bytes& chunk) const {
        reference.get()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    }
    VST3Plugin* loaded() const { return inside(effect()).plugin(); }
    std::string status() const { return inside(effect()).statusText(); }

private:
    EffectReference reference{PendrelPlugin::create()};
};

// The variable set for a scope, and gone again after it.
class Variable {
public:
    explicit Variable(const wchar_t* value) {
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", value);
    }
    ~Variable() { SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
};

class MovedByAFault : public LoadingEffect, public testing::WithParamInterface<Case> {};

TEST_P(MovedByAFault, TheNextLoadRunsInASeparateProcessAndSaysWhy) {
    Watchdog dog(90000, "a plug-in switched off and loaded again");
    const Case c = GetParam();
    pendrel_test::ScratchSettings scratch;
    NamedEvent entered("moved-entered");
    NamedEvent mayReturn("moved-may-return");
    std::unique_ptr<Worker> audio;

    if (c.fault == Fault::crashInLoad) {
        journal::setSetting("fault.kind", "access violation");
        journal::setSetting("fault.site", "component.initialize");
        EXPECT_FALSE(load("normal"));
    } else {
        ASSERT_TRUE(load("normal")) << inside(effect()).statusText();
        EXPECT_EQ(loaded()->place(), PluginPlace::inProcess);
        EXPECT_EQ(inside(effect()).statusText(), kLoadedHere);
        EXPECT_TRUE(readSettings().entries.empty()) << "a good load changed the settings";
        if (c.fault == Fault::crashInBlock) {
            journal::setSetting("fault.kind", "access violation");
            journal::setSetting("fault.site", "processor.process");
            runBlock(*face());
            // A crash on the audio thread is noticed at the next tick.
            ASSERT_TRUE(pumpUntil([&] { return loaded() == nullptr; }));
        } else {
            journal::setSetting("processor.process.enteredEvent", entered.name());
            journal::setSetting("processor.process.waitEvent", mayReturn.name());
            audio = std::make_unique<Worker>([&] { runBlock(*face()); });
            audio->onExit = [&] { mayReturn.set(); };
            ASSERT_TRUE(entered.wait());
            journal::clearSettings();
            face()->suspend(); // waits for the block its bound, then gives up on it
            EXPECT_EQ(loaded(), nullptr);
        }
    }
    journal::clearSettings();
    EXPECT_EQ(inside(effect()).statusText(), c.switchedOff);

    // The settings name the class, its id and why.
    const SettingsText settings = readSettings();
    ASSERT_EQ(settings.entries.size(), 1u);
    const ClassSetting& moved = settings.entries[0];
    EXPECT_EQ(moved.key.module, pendrel_test::fixturePath("normal"));
    EXPECT_EQ(moved.key.name, "Fixture normal");
    EXPECT_TRUE(moved.key.first);
    EXPECT_EQ(moved.classId.size(), 32u);
    EXPECT_EQ(moved.reason, c.reason);

    // Loaded again, as Browse loads it and from a project's chunk that names it.
    {
        OtherEffect other(host);
        other.load("normal");
        ASSERT_NE(other.loaded(), nullptr) << other.status();
        EXPECT_EQ(other.loaded()->place(), PluginPlace::separateProcess);
        EXPECT_EQ(other.status(), c.nextLoad);
        EXPECT_EQ(inside(other.effect()).statusIsError(), 0);
    }
    {
        OtherEffect other(host);
        other.restore(chunkFor("normal"));
        ASSERT_NE(other.loaded(), nullptr) << other.status();
        EXPECT_EQ(other.loaded()->place(), PluginPlace::separateProcess);
    }
    // The variable decides over the settings, which it leaves as they are.
    {
        Variable none(L"none");
        OtherEffect other(host);
        other.load("normal");
        ASSERT_NE(other.loaded(), nullptr) << other.status();
        EXPECT_EQ(other.loaded()->place(), PluginPlace::inProcess);
        EXPECT_EQ(other.status(), kLoadedHere);
    }
    EXPECT_EQ(readSettings().entries.size(), 1u);
    // Another class of the same kind of module is not moved with it.
    {
        OtherEffect other(host);
        other.load("single_object");
        ASSERT_NE(other.loaded(), nullptr) << other.status();
        EXPECT_EQ(other.loaded()->place(), PluginPlace::inProcess);
        EXPECT_EQ(other.status(), "Fixture single_object plugin loaded!");
    }
    if (audio) {
        mayReturn.set();
        audio->join();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MovedByAFault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& test) {
                             return std::string(test.param.name);
                         });

// With everything forced into a separate process, a load says so; nothing
// is written into the settings for it.
class ForcedPlace : public LoadingEffect {};

TEST_F(ForcedPlace, TheVariableAllMovesEveryLoadAndTheStatusSaysSo) {
    pendrel_test::ScratchSettings scratch;
    Variable all(L"all");
    ASSERT_TRUE(load("normal")) << inside(effect()).statusText();
    EXPECT_EQ(loaded()->place(), PluginPlace::separateProcess);
    EXPECT_EQ(inside(effect()).statusText(), "Fixture normal plugin loaded in a separate process!");
    EXPECT_EQ(readSettings().kind, SettingsText::Kind::absent);
}

// A settings file that is not ours, or too large, is ignored: the plug-in
// loads in our process as if there were none, and a crash still moves it.
TEST_F(ForcedPlace, ADamagedSettingsFileIsIgnoredAndReplaced) {
    for (const std::string& text :
         {std::string("\xff\xfe garbage\n\tseparate\n"), std::string(3u << 20, 'x')}) {
        SCOPED_TRACE(text.size());
        pendrel_test::ScratchSettings scratch;
        FILE* out = _wfopen(scratch.file().c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        ASSERT_TRUE(load("normal")) << inside(effect()).statusText();
        EXPECT_EQ(loaded()->place(), PluginPlace::inProcess);
        EXPECT_EQ(inside(effect()).statusText(), kLoadedHere);
        journal::setSetting("fault.kind", "access violation");
        journal::setSetting("fault.site", "processor.process");
        runBlock(*face());
        ASSERT_TRUE(pumpUntil([&] { return loaded() == nullptr; }));
        journal::clearSettings();
        EXPECT_EQ(readSettings().entries.size(), 1u);
        ASSERT_TRUE(load("normal")) << inside(effect()).statusText();
        EXPECT_EQ(loaded()->place(), PluginPlace::separateProcess);
    }
}

} // namespace
