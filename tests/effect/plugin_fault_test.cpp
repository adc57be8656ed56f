// A plug-in that throws or crashes in one of its calls: the fixture faults at
// the call the settings name (a C++ exception of its own type, or a write to
// address 0; at a few calls also as plug-ins built with Microsoft's compiler
// or partly in assembler fault, see tests/fixtures/plugin/foreign_faults.cpp),
// and the host's process goes on. An exception fails that call only; a crash
// fails the load it happened in, or switches the loaded plug-in off for good:
// no call reaches it any more, the audio passes through, the project keeps the
// last good chunk, and another plug-in loads afterwards. A fault the plug-in
// handles itself, or that a handler of the host's set up before (one that
// commits memory on first touch) resolves, is no crash. The host calls through
// a frame of its own with an exception handler, which must never see one, and
// finds its registers as it left them.
#include "host_frame.h"
#include "loading_effect.h"
#include "state_chunk_support.h"
#include "test_window.h"

#include <array>
#include <cstdint>
#include <cstdio>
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

// Where the kinds of foreign code's faults are tried.
const char* const kForeignSites[] = {"component.initialize", "processor.process",
                                     "component.setState", "controller.createView",
                                     "component.terminate"};

// What the plug-in's process sees of each kind, and the journal line the
// fixture writes for it (empty: none).
enum class Outcome { throws, crashes, survives };
struct Kind {
    const char* name; // the fixture's fault.kind
    Outcome outcome;
    const char* line;
};
const Kind kKinds[] = {
    {"exception", Outcome::throws, ""},
    {"access violation", Outcome::crashes, ""},
    // The frame that threw ran its unwind handler, and the thrown object was
    // destroyed as Microsoft's runtime destroys it.
    {"msvc exception", Outcome::throws, "fault.destroyed marker=42"},
    {"framed access violation", Outcome::crashes, "fault.unwound"},
    {"leaf access violation", Outcome::crashes, ""},
    {"own filter", Outcome::crashes, ""},
    {"handled access violation", Outcome::survives, "fault.handled"},
    {"reserved page", Outcome::survives, "fault.touched"},
};

struct Case {
    Site site;
    Kind kind;
    bool crashes() const { return kind.outcome == Outcome::crashes; }
    bool survives() const { return kind.outcome == Outcome::survives; }
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.site.call << " / " << c.kind.name;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Site& site : kSites) {
        bool foreign = false;
        for (const char* call : kForeignSites) {
            foreign = foreign || std::string(call) == site.call;
        }
        for (const Kind& kind : kKinds) {
            const bool plain = kind.name == kKinds[0].name || kind.name == kKinds[1].name;
            if (plain || foreign) {
                cases.push_back(Case{site, kind});
            }
        }
    }
    return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.site.call) + "_" + info.param.kind.name;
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

// A handler of the host's, set up before the effect, that gives memory a page
// on first touch (as allocators and sanitizers do): it resolves the fault and
// the thread goes on.
struct PageOnTouch {
    static void* page;
    static int commits;
    static LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        const auto address = record.NumberParameters >= 2 ? record.ExceptionInformation[1] : 0;
        const auto start = reinterpret_cast<ULONG_PTR>(page);
        if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || page == nullptr ||
            address < start || address >= start + 4096 ||
            VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        ++commits;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
};
void* PageOnTouch::page = nullptr;
int PageOnTouch::commits = 0;

class PluginFault : public LoadingEffect, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        processFilter = SetUnhandledExceptionFilter(nullptr);
        SetUnhandledExceptionFilter(processFilter);
        if (GetParam().kind.name == std::string("reserved page")) {
            PageOnTouch::page = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
            PageOnTouch::commits = 0;
            // Appended after everything else, as such handlers often are.
            pageHandler = AddVectoredExceptionHandler(0, &PageOnTouch::onException);
        }
    }
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        LoadingEffect::TearDown();
        // A crash reporter the plug-in set up must not outlive the test.
        SetUnhandledExceptionFilter(processFilter);
        if (pageHandler != nullptr) {
            RemoveVectoredExceptionHandler(pageHandler);
            VirtualFree(PageOnTouch::page, 0, MEM_RELEASE);
            PageOnTouch::page = nullptr;
        }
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
        journal::setSetting("fault.kind", GetParam().kind.name);
        journal::setSetting("fault.site", GetParam().site.call);
        char address[32];
        std::snprintf(
            address, sizeof address, "%llx",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(PageOnTouch::page)));
        journal::setSetting("fault.address", address);
    }
    // The call the fault happens in, made as the host makes it.
    template <class Call> void asHost(Call&& call) const {
        const HostCall made = callAsHost(call);
        EXPECT_FALSE(made.hostHandlerTook) << "an exception got past the effect";
        EXPECT_TRUE(made.registersIntact) << "the host's registers changed";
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
    LPTOP_LEVEL_EXCEPTION_FILTER processFilter = nullptr;
    void* pageHandler = nullptr;
};

TEST_P(PluginFault, TheHostLivesAndACrashedPlugInIsSwitchedOffWithTheProjectsChunk) {
    const Case c = GetParam();
    const Bytes good = goodChunk();
    Bytes expected = good; // what the project must hold after a crash
    ASSERT_NE(parent.handle(), nullptr);

    if (c.site.stage == Stage::restore) {
        face()->openEditor(parent.handle());
        fault();
        asHost([&] { restore(good); });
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
            Bytes during;
            asHost([&] { during = save(); });
            if (c.crashes()) {
                EXPECT_EQ(during, expected) << "the save that crashed handed out another chunk";
            }
            break;
        }
        case Stage::block: {
            std::array<std::vector<float>, 2> during;
            asHost([&] { during = runBlock(*face()); });
            const float scale = c.survives() ? 0.5f : 1.0f; // processed, or passed through
            EXPECT_EQ(during[0], inputOf(0, scale))
                << "a failed block did not pass the audio through";
            EXPECT_EQ(during[1], inputOf(1, scale));
            break;
        }
        case Stage::closeEditor:
            asHost([&] { face()->closeEditor(); });
            break;
        case Stage::release: {
            int remaining = -1;
            asHost([&] { remaining = reference.release(); });
            EXPECT_EQ(remaining, 0);
            break;
        }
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
        } else if (c.survives()) {
            // Nothing happened, as far as the host can tell.
            ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
            if (c.site.stage == Stage::restore) {
                EXPECT_EQ(inside(effect()).statusText(), kLoadedText);
            }
            EXPECT_NE(inside(effect()).statusText(), kCrashed);
            const auto out = runBlock(*face());
            EXPECT_EQ(out[0], inputOf(0, 0.5f)) << "the plug-in does not process any more";
            EXPECT_FALSE(save().empty());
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

    // What the fault's own kind leaves in the journal.
    if (c.kind.line[0] != '\0') {
        EXPECT_GE(journal::countOf(c.kind.line), 1) << journal::dump();
    }
    if (c.kind.name == std::string("msvc exception")) {
        // The frame that threw was unwound once for each object destroyed.
        EXPECT_EQ(journal::countOf("fault.unwound"), journal::countOf(c.kind.line));
    }
    if (c.kind.name == std::string("reserved page")) {
        EXPECT_EQ(PageOnTouch::commits, 1) << "the host's handler did not see the fault";
    }
    // The plug-in's own crash reporter never saw a fault the guard took.
    EXPECT_EQ(journal::countOf("fault.filter"), 0) << journal::dump();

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
