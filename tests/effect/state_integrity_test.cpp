// A project never loses its plug-in or its state: a chunk that cannot be
// applied here and now is handed back as it came; bundle folders and effect
// classes chosen by name; each side's state in a part of its own; the user's
// last edits saved; the state applied before the plug-in is activated.
#include "effect/state/chunk_trailer.h"
#include "state_chunk_support.h"
#include "test_window.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>
#include "effect_probe.h"

namespace {

using pendrel::test::inside;

using namespace chunk_test;

const char kNotAPlugin[] = "Selected file is not a VST3 plugin!";
const char kComponentInit[] = "ProcessorComponent initialization failed!";
const char kNoSuchClass[] = "The plugin named in the state was not found in this file!";
const char kComponentSaveFailed[] = "The plugin could not save its state!";
const char kTooLarge[] = "Plugin state is too large to save!";

// A folder of that name in a temporary folder of this process.
std::wstring tempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const std::wstring parent =
        std::wstring(base) + L"pendrel-state-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(parent.c_str(), nullptr);
    const std::wstring folder = parent + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// What the plug-in's editor does: an edit through the component handler.
void edit(Instance& one, Steinberg::Vst::ParamID id, double value) {
    pendrel::VST3Plugin* loaded = inside(one.effect()).plugin();
    ASSERT_NE(loaded, nullptr);
    static_cast<Steinberg::Vst::IComponentHandler*>(&inside(*loaded).hostContext())
        ->performEdit(id, value);
}

void block(Instance& one) {
    float left[16] = {}, right[16] = {};
    float* channels[2] = {left, right};
    one->processAudio(channels, channels, 16);
}

// --- a chunk that cannot be applied is kept -------------------------------------

struct UnloadableCase {
    const char* what;
    std::wstring path;
    std::string name;
    const char* status; // the load's error text
    bool trailed;       // saved in the current layout, else the old one
};

TEST_F(StateChunk, AChunkWhosePluginDoesNotLoadIsHandedBackByteForByte) {
    const std::wstring emptyBundle = tempFolder(L"Unresolved.vst3");
    const UnloadableCase rows[] = {
        {"file gone", L"C:\\Gone\\uninstalled.vst3", className("normal"), kNotADll, true},
        {"bundle folder without its binary", emptyBundle, "Fixture Unresolved", kNotADll, false},
        {"not a module", fixturePath("not_a_dll"), className("not_a_dll"), kNotADll, true},
        {"a library, no plug-in", fixturePath("plain_dll"), "Fixture plain", kNotAPlugin, false},
        {"initialize refuses", fixturePath("component_init_fails"),
         className("component_init_fails"), kComponentInit, true},
        {"no class of that name", fixturePath("normal"), "Fixture renamed", kNoSuchClass, true},
    };
    for (const UnloadableCase& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes head = header(row.path, row.name);
        // Remnants after the terminators: handed back as they came, too.
        head[kPathBytes - 2] = 'Q';
        head[kHeaderBytes - 1] = 'Z';
        const Bytes component = componentState(0.125, 0.75);
        const Bytes controller = controllerState(2.5);
        const Bytes chunk = row.trailed ? chunkOf(head, component, controller)
                                        : concat({head, component, controller});

        Instance one;
        journal::clear();
        one.restore(chunk);
        EXPECT_FALSE(one.loaded());
        EXPECT_EQ(one.status(), row.status);
        EXPECT_TRUE(one.statusIsError());
        EXPECT_EQ(stateWrites(), 0) << journal::dump();
        // Every save, autosave and undo step of the host gets it back.
        EXPECT_EQ(one.save(), chunk);
        EXPECT_EQ(one.save(), chunk);
        EXPECT_EQ(one.status(), row.status) << "the reason stays on the status line";

        // The host may hand the very buffer back.
        void* data = nullptr;
        const int size = one->getStateChunk(&data);
        one->setStateChunk(data, size);
        EXPECT_FALSE(one.loaded());
        EXPECT_EQ(one.save(), chunk);

        // Browse: the user loads another plug-in, whose chunk replaces it.
        ASSERT_TRUE(one.load("normal")) << one.status();
        EXPECT_EQ(one.save(), chunkOf(header(fixturePath("normal"), className("normal")),
                                      componentState(0.5, 0.25), controllerState(1.0)));
    }
    RemoveDirectoryW(emptyBundle.c_str());
}

// A side whose bytes changed after it was saved (its checksum in the version 2
// trailer no longer matches) reaches no plug-in: into an empty effect nothing
// is loaded, into the loaded plug-in nothing is applied; the chunk is kept
// byte for byte and the status says so. A version 1 chunk of an earlier build
// is still applied.
TEST_F(StateChunk, ADamagedSideReachesNoPluginAndTheChunkIsKept) {
    struct Case {
        const char* what;
        bool loadFirst;  // the plug-in is loaded before the restore
        long flipAt;     // in the states (component first); -1: none
        bool versionOne; // the trailer earlier builds wrote
        bool applied;
    };
    const Case rows[] = {
        {"component side, empty effect", false, 3, false, false},
        {"controller side, empty effect", false, 16 + 5, false, false},
        {"component side, plug-in loaded", true, 9, false, false},
        {"controller side, plug-in loaded", true, 16 + 1, false, false},
        {"intact, plug-in loaded", true, -1, false, true},
        {"version 1 trailer, empty effect", false, -1, true, true},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes head = header(fixturePath("normal"), className("normal"));
        const Bytes component = componentState(0.125, 0.75);
        const Bytes controller = controllerState(2.5);
        Bytes chunk = row.versionOne ? concat({head, component, controller,
                                               trailerV1(component.size(), controller.size())})
                                     : chunkOf(head, component, controller);
        if (row.flipAt >= 0) {
            chunk[kHeaderBytes + static_cast<size_t>(row.flipAt)] ^= 0x10;
        }
        Instance one;
        if (row.loadFirst) {
            ASSERT_TRUE(one.load("normal")) << one.status();
        }
        journal::clear();
        one.restore(chunk);
        if (row.applied) {
            EXPECT_GE(journal::indexOf("component.setState bytes=16 gain=0.125 tone=0.75"), 0)
                << journal::dump();
            EXPECT_FALSE(one.statusIsError()) << one.status();
            continue;
        }
        EXPECT_EQ(stateWrites(), 0) << journal::dump();
        EXPECT_EQ(journal::countOf("component.initialize"), 0) << "loaded for a damaged chunk";
        EXPECT_EQ(one.loaded(), row.loadFirst);
        EXPECT_EQ(one.status(), kDamaged);
        EXPECT_TRUE(one.statusIsError());
        EXPECT_EQ(one.save(), chunk);
        EXPECT_EQ(one.save(), chunk);
    }
}

TEST_F(StateChunk, AKeptChunkGivesWayToTheNextRestoreOrAFailedBrowse) {
    const Bytes gone = chunkOf(header(L"C:\\Gone\\a.vst3", className("normal")),
                               componentState(0.125, 0.75), controllerState(2.5));
    const Bytes alsoGone = chunkOf(header(L"C:\\Gone\\b.vst3", className("normal")),
                                   componentState(0.25, 0.5), controllerState(3.0));
    Instance one;
    one.restore(gone);
    one.restore(alsoGone);
    EXPECT_EQ(one.save(), alsoGone);
    // A chunk saved with nothing loaded is a restore too: the project says so.
    one.restore(Bytes(kHeaderBytes, 0));
    EXPECT_EQ(one.save(), Bytes(kHeaderBytes, 0));

    // A Browse whose pick does not load either: the user gave the old one up.
    one.restore(gone);
    EXPECT_FALSE(one.load("not_a_dll"));
    EXPECT_EQ(one.save(), Bytes(kHeaderBytes, 0));

    // A damaged chunk is turned away and changes nothing, the kept one included.
    one.restore(gone);
    one.restore(Bytes(12, 1));
    EXPECT_EQ(one.status(), kDamaged);
    EXPECT_EQ(one.save(), gone);
}

// --- bundle folders and classes by name -----------------------------------------

TEST_F(StateChunk, ABundleFolderInTheChunkLoadsAndStaysAFolderInTheNextSave) {
    const std::wstring folder = fixturePath("bundled_helper");
    const Bytes head = header(folder, className("bundled_helper"));
    const Bytes chunk = chunkOf(head, componentState(0.125, 0.75), controllerState(2.5));
    Instance one;
    journal::clear();
    one.restore(chunk);
    ASSERT_TRUE(one.loaded()) << one.status();
    EXPECT_EQ(journal::countOf("module.helper answer=42"), 1) << journal::dump();
    EXPECT_EQ(one.modulePath(), folder);
    EXPECT_EQ(one.save(), chunk);
}

TEST_F(StateChunk, TheChunksNameChoosesTheEffectClass) {
    const std::wstring path = fixturePath("three_effects");
    for (const char* letter : {"A", "B", "C"}) {
        const std::string name = className("three_effects") + " " + letter;
        SCOPED_TRACE(name);
        const Bytes chunk =
            chunkOf(header(path, name), componentState(0.125, 0.75), controllerState(2.5));
        Instance one;
        journal::clear();
        one.restore(chunk);
        ASSERT_TRUE(one.loaded()) << one.status();
        EXPECT_EQ(journal::matching("component.class "),
                  std::vector<std::string>{"component.class name=" + name});
        EXPECT_EQ(one.status(), name + " plugin loaded!");
        EXPECT_EQ(one.save(), chunk);
    }
    // No name: the first effect class, as Browse takes it.
    Instance unnamed;
    journal::clear();
    unnamed.restore(chunkOf(header(path, ""), componentState(0.125, 0.75), controllerState(2.5)));
    ASSERT_TRUE(unnamed.loaded()) << unnamed.status();
    EXPECT_EQ(journal::matching("component.class "),
              std::vector<std::string>{"component.class name=Fixture three_effects A"});
}

// --- each side its own part -----------------------------------------------------

struct PartCase {
    const char* fixture;
    Bytes component;     // the state the crafted chunk holds, as the plug-in writes it
    Bytes controller;    //
    const char* setting; // "controller.zoom" value while the plug-in is loaded, or null
};

class StateParts : public StateChunk, public testing::WithParamInterface<PartCase> {};

void PrintTo(const PartCase& row, std::ostream* out) {
    *out << row.fixture;
}

// Save, restore into a new effect, save again: identical chunks, and each
// side reads back exactly its own values.
TEST_P(StateParts, EachSideGetsExactlyItsOwnBytesAndTheChunkSurvives) {
    const PartCase& row = GetParam();
    if (row.setting != nullptr) {
        journal::setSetting("controller.zoom", row.setting);
    }
    const Bytes chunk = chunkOf(header(fixturePath(row.fixture), className(row.fixture)),
                                row.component, row.controller);
    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load(row.fixture)) << first.status();
        first.restore(chunk);
        EXPECT_EQ(first.status(), kLoaded);
        saved = first.save();
        EXPECT_EQ(saved, chunk);
    }
    journal::clearSetting("controller.zoom");

    Instance second;
    journal::clear();
    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();
    EXPECT_TRUE(
        contains(lastLine("component.setState"), "gain=0.125 tone=0.75 filler=ok result=ok"))
        << journal::dump();
    EXPECT_TRUE(contains(lastLine("controller.setComponentState"), "gain=0.125 tone=0.75"))
        << journal::dump();
    EXPECT_TRUE(contains(lastLine("controller.setState"), "magic=ok zoom=2.5 result=ok"))
        << journal::dump();
    EXPECT_EQ(second.save(), saved);
}

Bytes withExtra(Bytes state, size_t extra) {
    state.insert(state.end(), extra, 0xEE);
    return state;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StateParts,
    testing::Values(
        // writes a placeholder, seeks to absolute 0 and patches it
        PartCase{"patches_header_at_zero", componentState(0.125, 0.75), controllerState(2.5),
                 nullptr},
        // reads to the end and refuses a state of another length
        PartCase{"setstate_checks_length", componentState(0.125, 0.75), controllerState(2.5),
                 nullptr},
        // a newer format's 8 bytes that this version's readers leave unread
        PartCase{"versioned_reads_less", withExtra(componentState(0.125, 0.75), 8),
                 controllerState(2.5), nullptr},
        // no controller state at its defaults, but it had one when saved
        PartCase{"controller_state_when_changed", componentState(0.125, 0.75), controllerState(2.5),
                 "2.5"}),
    [](const testing::TestParamInfo<PartCase>& test) { return std::string(test.param.fixture); });

// An older build reads a chunk of the current layout with its single stream:
// the trailer is only extra bytes after the controller state.
TEST_F(StateChunk, AnOlderReaderStillRestoresAChunkWithATrailer) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    Bytes chunk = chunkOf(header(fixturePath("normal"), className("normal")),
                          componentState(0.125, 0.75), controllerState(2.5));
    journal::clear();
    auto stream = Steinberg::owned(new Steinberg::MemoryStream(
        chunk.data() + kHeaderBytes, static_cast<Steinberg::TSize>(chunk.size() - kHeaderBytes)));
    inside(one.effect()).plugin()->loadState(stream);
    EXPECT_TRUE(contains(lastLine("component.setState"), "gain=0.125 tone=0.75 filler=ok"))
        << journal::dump();
    EXPECT_TRUE(contains(lastLine("controller.setState"), "magic=ok zoom=2.5")) << journal::dump();
}

// A failed getState is said, and the other side's bytes do not take its place.
TEST_F(StateChunk, AFailedGetStateIsAnErrorAndLeavesItsPartEmpty) {
    Instance one;
    ASSERT_TRUE(one.load("getstate_fails")) << one.status();
    EXPECT_EQ(one.save(),
              chunkOf(header(fixturePath("getstate_fails"), className("getstate_fails")), {},
                      controllerState(1.0)));
    EXPECT_EQ(one.status(), kComponentSaveFailed);
    EXPECT_TRUE(one.statusIsError());
}

// A state past what the host can take is refused; the host gets the previous
// chunk again, which stays valid.
TEST_F(StateChunk, AStatePastTwoGibibytesIsRefusedAndThePreviousChunkStays) {
    Instance one;
    ASSERT_TRUE(one.load("state_past_limit")) << one.status();
    const Bytes before = one.save();
    journal::setSetting("component.pastLimit", "1");
    void* data = nullptr;
    const int size = one->getStateChunk(&data);
    journal::clearSetting("component.pastLimit");
    ASSERT_EQ(size, static_cast<int>(before.size()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size),
              before);
    EXPECT_EQ(one.status(), kTooLarge);
    EXPECT_TRUE(one.statusIsError());
    EXPECT_EQ(one.save(), before);
    EXPECT_EQ(one.status(), kSaved);
}

// --- pending edits --------------------------------------------------------------

TEST_F(StateChunk, EditsMadeWhileSuspendedAreInTheSave) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    one->suspend();
    edit(one, 100, 0.8);
    edit(one, 101, 0.125);
    const Bytes chunk = one.save();
    EXPECT_EQ(chunk, chunkOf(header(fixturePath("normal"), className("normal")),
                             componentState(0.8, 0.125), controllerState(1.0)));
    EXPECT_FALSE(inside(one.effect()).plugin()->isActive()) << "still suspended";

    // The next project load brings them back to both sides.
    Instance two;
    journal::clear();
    two.restore(chunk);
    EXPECT_TRUE(contains(lastLine("controller.setComponentState"), "gain=0.8 tone=0.125"))
        << journal::dump();
}

TEST_F(StateChunk, EditsPendingAtARestoreDoNotOverwriteTheRestoredValues) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    edit(one, 100, 0.9);
    const Bytes chunk = chunkOf(header(fixturePath("normal"), className("normal")),
                                componentState(0.125, 0.75), controllerState(2.5));
    one.restore(chunk);
    journal::clear();
    block(one);
    const std::string process = lastLine("processor.process");
    ASSERT_FALSE(process.empty()) << journal::dump();
    EXPECT_FALSE(contains(process, "p100")) << process;
    EXPECT_EQ(one.save(), chunk);
}

// --- the order of a restore into an empty effect --------------------------------

TEST_F(StateChunk, ARestoreIntoAnEmptyEffectAppliesTheStateBeforeActivating) {
    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load("normal")) << first.status();
        first.restore(chunkOf(header(fixturePath("normal"), className("normal")),
                              componentState(0.125, 0.75), controllerState(2.5)));
        saved = first.save();
    }
    Instance second;
    second->setSampleRate(48000.0f);
    second->setBlockSize(256);
    pendrel::test::ParentWindow parent;
    second->openEditor(parent.handle());
    journal::clear();
    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();

    const int setup =
        journal::indexOf("processor.setupProcessing mode=0 size=0 max=256 rate=48000");
    const int state = journal::indexOf("component.setState");
    const int controllerState = journal::indexOf("controller.setState");
    const int active = journal::indexOf("component.setActive state=1");
    const int embedded = journal::indexOf("view.attached");
    ASSERT_GE(setup, 0) << journal::dump();
    EXPECT_LT(setup, state) << journal::dump();
    EXPECT_LT(state, controllerState) << journal::dump();
    EXPECT_LT(controllerState, active) << journal::dump();
    EXPECT_LT(active, embedded) << journal::dump();
    EXPECT_TRUE(contains(journal::lines()[state], "gain=0.125 tone=0.75 filler=ok"));
    second->closeEditor();
}

TEST_F(StateChunk, ARestoreWhileSuspendedActivatesOnlyAtResume) {
    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load("normal")) << first.status();
        saved = first.save();
    }
    Instance second;
    second->suspend();
    journal::clear();
    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();
    EXPECT_EQ(journal::countOf("component.setActive"), 0) << journal::dump();
    EXPECT_GE(journal::indexOf("component.setState"), 0);
    second->resume();
    EXPECT_EQ(journal::countOf("component.setActive state=1"), 1) << journal::dump();
}

// --- the trailer ------------------------------------------------------------------

struct SplitCase {
    const char* what;
    Bytes states; // after the header
    bool trailed;
    size_t component;
    size_t controller;
};

// Chunks saved by earlier builds, with a version 1 trailer, split as they did.
TEST(ChunkTrailer, OnlyAnExactVersionOneTrailerSplitsTheChunk) {
    auto patched = [](Bytes bytes, size_t at, unsigned char value) {
        bytes[bytes.size() - 24 + at] = value;
        return bytes;
    };
    const Bytes parts = concat({Bytes(5, 1), Bytes(7, 2), trailerV1(5, 7)});
    const SplitCase rows[] = {
        {"exact", parts, true, 5, 7},
        {"no controller state", concat({Bytes(5, 1), trailerV1(5, 0)}), true, 5, 0},
        {"nothing but the trailer", trailerV1(0, 0), true, 0, 0},
        {"one byte too many", concat({Bytes(1, 9), parts}), false, 37, 0},
        {"one byte too few", Bytes(parts.begin() + 1, parts.end()), false, 35, 0},
        {"other magic", patched(parts, 0, 'X'), false, 36, 0},
        {"other version", patched(parts, 4, 2), false, 36, 0},
        {"lengths that wrap", concat({Bytes(12, 1), trailerV1(~size_t{0} - 3, 16)}), false, 36, 0},
        {"shorter than a trailer", Bytes(23, 0), false, 23, 0},
        {"old layout", concat({componentState(0.5, 0.25), controllerState(1.0)}), false, 28, 0},
    };
    for (const SplitCase& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes chunk = concat({header(L"C:\\a.vst3", "a"), row.states});
        const pendrel::ChunkParts split =
            pendrel::splitChunk(chunk.data(), static_cast<int64_t>(chunk.size()));
        EXPECT_EQ(split.hasTrailer, row.trailed);
        EXPECT_EQ(split.component, chunk.data() + kHeaderBytes);
        EXPECT_EQ(split.componentBytes, row.component);
        EXPECT_EQ(split.controllerBytes, row.controller);
        if (row.trailed) {
            EXPECT_EQ(split.controller, split.component + row.component);
        } else {
            EXPECT_EQ(split.controller, nullptr);
        }
    }
}

TEST(ChunkTrailer, AChunkMustStayWithinWhatTheHostCanTake) {
    const uint64_t room = 0x7FFFFFFFu - kHeaderBytes - pendrel::kChunkTrailerBytes;
    EXPECT_TRUE(pendrel::chunkFits(room, 0));
    EXPECT_TRUE(pendrel::chunkFits(room - 12, 12));
    EXPECT_FALSE(pendrel::chunkFits(room + 1, 0));
    EXPECT_FALSE(pendrel::chunkFits(room, 1));
    EXPECT_FALSE(pendrel::chunkFits(~uint64_t{0}, 2)) << "a sum that wraps";
}

} // namespace
