// A plug-in that throws or crashes in one of its calls: the fixture faults at
// the call the settings name (a C++ exception of its own type, or a write to
// address 0), and the host's process goes on. An exception fails that call
// only; a crash fails the load it happened in, or switches the loaded plug-in
// off for good: no call reaches it any more, the audio passes through, the
// project keeps the last good chunk, and another plug-in loads afterwards.
#include "loading_effect.h"
#include "state_chunk_support.h"
#include "test_window.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using chunk_test::Bytes;

const char kCrashed[] = "The plugin crashed and was switched off!";
const char kLoadedText[] = "Fixture normal plugin loaded!";

// Where the test makes the faulting call happen.
enum class Stage {
    restore,     // a chunk restored into the empty effect, panel open: load, state, view
    save,        // a save of the loaded plug-in
    block,       // an audio block through it
    closeEditor, // the panel closed over its view
    release,     // the host's last release of the effect
};

struct Site {
    const char* call;
    Stage stage;
    // After an exception: whether the plug-in is loaded, and the status then
    // (empty: whatever it was before).
    bool loadedAfterThrow;
    const char* statusAfterThrow;
};

const Site kSites[] = {
    {"component.initialize", Stage::restore, false, "ProcessorComponent initialization failed!"},
    {"controller.initialize", Stage::restore, false,
     "Cannot create instance of IEditController object!"},
    {"processor.setupProcessing", Stage::restore, false,
     "Plugin does not support current audio format!"},
    {"component.setActive", Stage::restore, true, "Plugin could not be activated!"},
    {"processor.setProcessing", Stage::restore, true, kLoadedText},
    {"component.setState", Stage::restore, true, "The plugin could not read its state!"},
    {"controller.setComponentState", Stage::restore, true, kLoadedText},
    {"controller.setState", Stage::restore, true, kLoadedText},
    {"controller.createView", Stage::restore, true, kLoadedText},
    {"view.attached", Stage::restore, true, kLoadedText},
    {"view.getSize", Stage::restore, true, kLoadedText},
    {"component.getState", Stage::save, true, "The plugin could not save its state!"},
    {"controller.getState", Stage::save, true, "The plugin could not save its editor state!"},
    {"processor.process", Stage::block, true, ""},
    {"view.removed", Stage::closeEditor, true, ""},
    {"component.terminate", Stage::release, true, ""},
    {"controller.terminate", Stage::release, true, ""},
};

struct Case {
    Site site;
    const char* kind; // the fixture's fault.kind
    bool crashes() const { return std::string(kind) != "exception"; }
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.site.call << " / " << c.kind;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Site& site : kSites) {
        for (const char* kind : {"exception", "access violation"}) {
            cases.push_back(Case{site, kind});
        }
    }
    return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.site.call) + "_" + info.param.kind;
    for (char& c : name) {
        if (c == '.' || c == ' ') {
            c = '_';
        }
    }
    return name;
}

// The lines the fixture journals for calls into its objects and module.
int pluginLines() {
    int lines = 0;
    for (const char* prefix : {"component.", "controller.", "processor.", "view.", "factory.",
                               "module.InitDll", "module.ExitDll", "module.GetPluginFactory"}) {
        lines += journal::countOf(prefix);
    }
    return lines;
}

// One stereo block: what came out for an input of known samples.
std::array<std::vector<float>, 2> runBlock(RAudioEffect& face) {
    constexpr int kFrames = 64;
    std::array<std::vector<float>, 2> in;
    std::array<std::vector<float>, 2> out;
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].assign(kFrames, -7.25f);
        for (int i = 0; i < kFrames; ++i) {
            in[c][i] = 0.001f * static_cast<float>((c + 1) * 100 + i);
        }
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    face.processAudio(inputs, outputs, kFrames);
    return out;
}

std::vector<float> inputOf(int channel, float scale = 1.0f) {
    std::vector<float> samples(64);
    for (int i = 0; i < 64; ++i) {
        samples[i] = scale * 0.001f * static_cast<float>((channel + 1) * 100 + i);
    }
    return samples;
}

class PluginFault : public LoadingEffect, public testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        LoadingEffect::TearDown();
    }

    // The fixture's state with the gain at 0.25: its blocks halve the input.
    static Bytes goodChunk() {
        return chunk_test::chunkOf(
            chunk_test::header(pendrel_test::fixturePath("normal"), "Fixture normal"),
            chunk_test::componentState(0.25, 0.25), chunk_test::controllerState(1.0));
    }
    Bytes save() const {
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        if (size <= 0 || data == nullptr) {
            return {};
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        return Bytes(bytes, bytes + size);
    }
    void restore(const Bytes& chunk) const {
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    }
    void fault() const {
        journal::setSetting("fault.kind", GetParam().kind);
        journal::setSetting("fault.site", GetParam().site.call);
    }
    bool passesThrough() {
        const auto out = runBlock(*face());
        return out[0] == inputOf(0) && out[1] == inputOf(1);
    }
    HWND fixtureWindow() const {
        const HWND container = inside(effect()).containerWindow();
        return container != nullptr
                   ? FindWindowExW(container, nullptr, L"PendrelFixtureEditor", nullptr)
                   : nullptr;
    }

    ParentWindow parent;
};

TEST_P(PluginFault, TheHostLivesAndACrashedPlugInIsSwitchedOffWithTheProjectsChunk) {
    const Case c = GetParam();
    const Bytes good = goodChunk();
    Bytes expected = good; // what the project must hold after a crash
    ASSERT_NE(parent.handle(), nullptr);

    if (c.site.stage == Stage::restore) {
        face()->openEditor(parent.handle());
        fault();
        restore(good);
    } else {
        face()->openEditor(parent.handle());
        restore(good);
        ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
        ASSERT_NE(fixtureWindow(), nullptr) << "the view was not embedded";
        const auto out = runBlock(*face());
        ASSERT_EQ(out[0], inputOf(0, 0.5f)) << "the plug-in does not process";
        expected = save();
        ASSERT_FALSE(expected.empty());
        if (c.site.stage != Stage::closeEditor) {
            face()->closeEditor();
        }
        fault();
        switch (c.site.stage) {
        case Stage::save: {
            const Bytes during = save();
            if (c.crashes()) {
                EXPECT_EQ(during, expected) << "the save that crashed handed out another chunk";
            }
            break;
        }
        case Stage::block: {
            const auto during = runBlock(*face());
            EXPECT_EQ(during[0], inputOf(0)) << "a failed block did not pass the audio through";
            EXPECT_EQ(during[1], inputOf(1));
            break;
        }
        case Stage::closeEditor:
            face()->closeEditor();
            break;
        case Stage::release:
            EXPECT_EQ(reference.release(), 0);
            break;
        case Stage::restore:
            break;
        }
    }

    if (c.site.stage != Stage::release) {
        if (c.crashes()) {
            // A crash on the audio thread is noticed at the next tick.
            ASSERT_TRUE(pumpUntil([&] { return loaded() == nullptr; }))
                << "still loaded; status: " << inside(effect()).statusText();
            EXPECT_EQ(inside(effect()).statusText(), kCrashed);
            EXPECT_NE(inside(effect()).statusIsError(), 0);
            EXPECT_EQ(fixtureWindow(), nullptr) << "the crashed view is still in our container";
            // Nothing reaches it any more, not even on the way out.
            const int linesAtSwitchOff = pluginLines();
            EXPECT_TRUE(passesThrough());
            EXPECT_EQ(save(), expected) << "the project lost the plug-in's last good chunk";
            EXPECT_EQ(save(), expected);
            if (inside(effect()).editorOpen()) {
                face()->closeEditor();
            }
            EXPECT_EQ(reference.release(), 0);
            EXPECT_EQ(pluginLines(), linesAtSwitchOff) << journal::dump();
            EXPECT_NE(GetModuleHandleW(pendrel_test::fixturePath("normal").c_str()), nullptr)
                << "the module of a crashed plug-in was freed";
        } else {
            EXPECT_EQ(loaded() != nullptr, c.site.loadedAfterThrow)
                << inside(effect()).statusText();
            if (c.site.statusAfterThrow[0] != '\0') {
                EXPECT_EQ(inside(effect()).statusText(), c.site.statusAfterThrow);
            }
            EXPECT_NE(inside(effect()).statusText(), kCrashed);
            EXPECT_FALSE(save().empty());
        }
    } else if (c.crashes()) {
        EXPECT_NE(GetModuleHandleW(pendrel_test::fixturePath("normal").c_str()), nullptr)
            << "the module of a crashed plug-in was freed";
    }

    // Another effect loads another plug-in, and runs it.
    journal::clearSettings();
    EffectReference second{PendrelPlugin::create()};
    ASSERT_NE(second.get(), nullptr);
    ASSERT_EQ(second.get()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()), 1);
    auto& other = *static_cast<PendrelPlugin*>(second.get());
    inside(other).nameModule(pendrel_test::fixturePath("single_object"));
    other.loadPlugin(false);
    ASSERT_NE(inside(other).plugin(), nullptr) << inside(other).statusText();
    EXPECT_EQ(inside(other).statusText(), "Fixture single_object plugin loaded!");
    const auto out = runBlock(*second.get());
    EXPECT_EQ(out[0], inputOf(0));
}

INSTANTIATE_TEST_SUITE_P(Sites, PluginFault, testing::ValuesIn(allCases()), caseName);

} // namespace
