// The effect's state chunk: saving, restoring on the same and on a new
// instance, the border between component and controller state, and chunks
// from outside that are damaged, foreign or random.
//
// Expected chunks are built from the layout (1040 bytes UTF-16 path, 260 bytes
// name, component state, controller state, and the trailer with both lengths;
// chunks of the old layout have no trailer): state_chunk_support.h.
#include "fixture_journal.h"
#include "hosted_effect.h"
#include "state_chunk_support.h"
#include "test_window.h"
#include "vst3/state/growing_stream.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <public.sdk/source/common/memorystream.h>
#include <random>
#include <string>
#include <vector>
#include "effect_probe.h"

namespace {

using pendrel::test::inside;

using namespace chunk_test;

// --- saving -----------------------------------------------------------------

TEST_F(StateChunk, SaveWithNothingLoadedIsAnEmptyHeaderAndForgetsThePath) {
    // Both fields get text while no plug-in is loaded, so the save has to go by what is loaded and
    // not by what the buffers hold.
    Instance one;
    std::wcscpy(inside(one.effect()).modulePath(), L"C:\\Plugins\\left over.vst3");
    std::strcpy(inside(one.effect()).pluginName(), "left over");

    // An empty save is the bare header, 1300 zero bytes with no trailer behind it. The save also
    // empties the effect's own path buffer, which the next check reads back.
    EXPECT_EQ(one.save(), Bytes(kHeaderBytes, 0));
    EXPECT_EQ(one.modulePath(), L"");
    EXPECT_EQ(one.status(), kSaved);
    EXPECT_FALSE(one.statusIsError());
}

// The expected values are the fixture's defaults: gain 0.5, tone 0.25, zoom 1.0. The chunk is 1300
// header bytes, 16 of component state, 12 of controller state and a 32-byte trailer, 1360 in all.
TEST_F(StateChunk, SaveIsHeaderThenComponentStateThenControllerState) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    journal::clear();
    EXPECT_EQ(one.save(), chunkOf(header(fixturePath("normal"), className("normal")),
                                  componentState(0.5, 0.25), controllerState(1.0)));
    EXPECT_EQ(one.status(), kSaved);
    // The journal was cleared after the load, so these counts cover the save alone: each side is
    // asked for its state once.
    EXPECT_EQ(journal::countOf("component.getState"), 1);
    EXPECT_EQ(journal::countOf("controller.getState"), 1);
}

// A single object is asked twice: once as component, once as controller.
TEST_F(StateChunk, SingleObjectSavesComponentStateFirstAndControllerStateSecond) {
    Instance one;
    ASSERT_TRUE(one.load("single_object")) << one.status();
    // There is no trailer here, so nothing in the chunk says where the component state ends. The
    // second 16 bytes reach the object's second setState only if the restore goes on from where
    // the first one stopped reading.
    const Bytes chunk = concat({header(fixturePath("single_object"), className("single_object")),
                                componentState(0.125, 0.75), componentState(0.625, 0.375)});
    journal::clear();
    one.restore(chunk);

    // setState as component from the start, setComponentState from the start,
    // then setState as controller from where the component state ended.
    const std::vector<std::string> calls = journal::lines();
    ASSERT_EQ(journal::countOf("component.setState"), 2) << journal::dump();
    // Each search starts from the line found before it, so the three indexes prove the order of
    // the calls and not just that they happened.
    const int first = journal::indexOf("component.setState");
    const int fromStart = journal::indexOf("controller.setComponentState", first);
    const int second = journal::indexOf("component.setState", fromStart);
    ASSERT_GE(first, 0);
    ASSERT_GT(fromStart, first) << journal::dump();
    ASSERT_GT(second, fromStart) << journal::dump();
    // The two states share no value, so a swapped or repeated side would show. All four numbers
    // are exact binary fractions, which keeps their printed text exact too.
    EXPECT_TRUE(contains(calls[first], "gain=0.125 tone=0.75 filler=ok")) << calls[first];
    EXPECT_TRUE(contains(calls[fromStart], "gain=0.125 tone=0.75")) << calls[fromStart];
    EXPECT_TRUE(contains(calls[second], "gain=0.625 tone=0.375 filler=ok")) << calls[second];
    EXPECT_EQ(one.status(), kLoaded);
}

// Bytes after a terminator are zeros, whatever longer text stood there before.
TEST_F(StateChunk, HeaderBytesAfterTheTerminatorsAreZeroOnSave) {
    Instance one;
    // The buffer is filled up to its last unit, which is set to zero on the next line, so it stays
    // a terminated string while holding the longest text it can.
    std::wmemset(inside(one.effect()).modulePath(), L'Q', pendrel::kModulePathUnits - 1);
    inside(one.effect()).modulePath()[pendrel::kModulePathUnits - 1] = 0;
    std::memset(inside(one.effect()).pluginName(), 'Z', pendrel::kPluginNameBytes - 1);
    const std::wstring path = fixturePath("normal");
    // A short path guarantees that a long run of Qs is left between its terminator and the end of
    // the 520-unit field. Without that run the test would prove nothing.
    ASSERT_LT(path.size(), 200u);
    std::wcscpy(inside(one.effect()).modulePath(), path.c_str()); // the tail of Qs stays behind it
    // loadPlugin is called directly because Instance::load zeroes the whole path buffer first and
    // would wipe out the Qs.
    one->loadPlugin(false);
    ASSERT_TRUE(one.loaded()) << one.status();

    const Bytes chunk = one.save();
    ASSERT_GE(chunk.size(), kHeaderBytes);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + kHeaderBytes),
              header(path, className("normal")));
}

// The host may read the last chunk until the effect goes; then its memory
// goes with it.
TEST_F(StateChunk, TheLastChunkIsFreedWithTheEffect) {
    Instance one;
    ASSERT_TRUE(one.load("large_state")) << one.status();
    void* data = nullptr;
    // The size matters: a block of more than 16 MiB gets address space of its own from the heap,
    // so freeing it shows as MEM_FREE. A small block shares its pages with others, and they would
    // stay committed after it was freed.
    ASSERT_GT(one->getStateChunk(&data), 16 << 20);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(data, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    one.release();
    // Only the address is queried here. The bytes behind data must not be read once the effect has
    // been released.
    ASSERT_NE(VirtualQuery(data, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

// --- restoring --------------------------------------------------------------

TEST_F(StateChunk, RestoreOnTheSameInstanceAppliesBothStatesAndSavesTheSameBytes) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    // This is the old layout, 1300 + 16 + 12 = 1328 bytes without a trailer. The save below is 32
    // bytes longer because it adds one.
    const Bytes chunk = concat({header(fixturePath("normal"), className("normal")),
                                componentState(0.125, 0.75), controllerState(2.5)});
    journal::clear();
    one.restore(chunk);

    EXPECT_TRUE(contains(lastLine("component.setState"), "gain=0.125 tone=0.75 filler=ok"))
        << journal::dump();
    EXPECT_TRUE(contains(lastLine("controller.setComponentState"), "gain=0.125 tone=0.75"))
        << journal::dump();
    EXPECT_TRUE(contains(lastLine("controller.setState"), "magic=ok zoom=2.5")) << journal::dump();
    EXPECT_EQ(one.status(), kLoaded);
    EXPECT_FALSE(one.statusIsError());
    // Saved again in the current layout.
    const Bytes resaved = chunkOf(header(fixturePath("normal"), className("normal")),
                                  componentState(0.125, 0.75), controllerState(2.5));
    EXPECT_EQ(one.save(), resaved);

    // A host may hand back the very buffer the effect gave it.
    void* data = nullptr;
    // getStateChunk is called directly, since save() would return a copy. data points into memory
    // the effect owns, so the restore must not free or overwrite that memory before it has
    // finished reading it.
    const int size = one->getStateChunk(&data);
    journal::clear();
    one->setStateChunk(data, size);
    EXPECT_EQ(one.status(), kLoaded);
    EXPECT_TRUE(contains(lastLine("controller.setState"), "zoom=2.5")) << journal::dump();
    EXPECT_EQ(one.save(), resaved);
}

TEST_F(StateChunk, RestoreIntoANewInstanceLoadsTheModuleAndShowsOnlyTheLoadsMessages) {
    const Bytes chunk = concat({header(fixturePath("normal"), className("normal")),
                                componentState(0.125, 0.75), controllerState(2.5)});
    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load("normal")) << first.status();
        first.restore(chunk);
        // save() copies the bytes, so they stay valid after the first effect and its chunk buffer
        // are gone.
        saved = first.save();
        first.release();
    }
    ASSERT_EQ(saved, chunkOf(header(fixturePath("normal"), className("normal")),
                             componentState(0.125, 0.75), controllerState(2.5)));

    Instance second;
    journal::clear();
    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();
    EXPECT_EQ(second.modulePath(), fixturePath("normal"));
    // An effect that had to load the plug-in keeps the load's message. kLoaded is the answer only
    // when the plug-in was already there.
    EXPECT_EQ(second.status(), className("normal") + " plugin loaded!");
    EXPECT_FALSE(second.statusIsError());
    // The state arrives after the load, not before.
    const int loadedAt = journal::indexOf("controller.initialize");
    ASSERT_GE(loadedAt, 0) << journal::dump();
    // The search begins at the controller's initialize line. A result of -1, for no setState after
    // it, fails the comparison as well.
    EXPECT_GT(journal::indexOf("component.setState", loadedAt), loadedAt);
    EXPECT_TRUE(contains(lastLine("component.setState"), "gain=0.125 tone=0.75 filler=ok"));
    EXPECT_TRUE(contains(lastLine("controller.setState"), "magic=ok zoom=2.5")) << journal::dump();
    EXPECT_EQ(second.save(), saved);
}

// With the panel open the status line shows every message as it comes, and
// the loaded plug-in's editor goes into the panel.
TEST_F(StateChunk, RestoreIntoANewInstanceWithThePanelOpenAttachesTheEditor) {
    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load("normal")) << first.status();
        saved = first.save();
    }
    Instance second;
    // The window is created without WS_VISIBLE, so nothing appears on screen, but it is a real
    // window handle that the plug-in's view can be attached to.
    HWND parent = CreateWindowExW(0, L"STATIC", L"hidden panel parent", WS_OVERLAPPEDWINDOW, 0, 0,
                                  800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    second->openEditor(parent);
    pendrel::test::FakeControl* statusLabel = second.host.editorHost().label(1);
    ASSERT_NE(statusLabel, nullptr);
    const std::string labelPrefix = statusLabel->name() + ".setText ";
    // Opening the panel may already have set the label. Counting those calls first lets the test
    // drop them and compare only what the restore showed.
    const size_t before = second.host.calls(labelPrefix).size();

    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();
    EXPECT_TRUE(inside(*inside(second.effect()).plugin()).viewAttached());
    std::vector<std::string> shown = second.host.calls(labelPrefix);
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
    // The whole list is compared, so an extra message such as kLoaded would fail the test, as
    // would the two texts in the other order.
    EXPECT_EQ(shown,
              (std::vector<std::string>{labelPrefix + className("normal"),
                                        labelPrefix + className("normal") + " plugin loaded!"}));
    EXPECT_EQ(second.save(), saved);

    // The editor is closed while its parent window still exists. The other way round,
    // DestroyWindow would take the child windows away while the effect still counted on them.
    second->closeEditor();
    DestroyWindow(parent);
}

TEST_F(StateChunk, AChunkOfAnotherPluginIsRefusedAndChangesNothing) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    const Bytes before = one.save();
    journal::clear();
    // The path is the loaded plug-in's own and only the name differs, so the refusal can come from
    // nothing but the name.
    one.restore(concat({header(fixturePath("normal"), className("single_object")),
                        componentState(0.125, 0.75), controllerState(2.5)}));
    EXPECT_EQ(one.status(), kForeign);
    EXPECT_TRUE(one.statusIsError());
    EXPECT_EQ(stateWrites(), 0) << journal::dump();
    EXPECT_EQ(one.modulePath(), fixturePath("normal"));
    // Comparing a fresh save with the earlier one covers what the journal count cannot: the
    // states, the name and the path are all byte for byte as they were.
    EXPECT_EQ(one.save(), before);
}

// Only the name decides: the same plug-in installed elsewhere is accepted.
TEST_F(StateChunk, SameNameFromAnotherPathIsAppliedAndThePathIsKept) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    // The pointer is kept so that the check after the restore can tell the same loaded plug-in
    // from one that was unloaded and loaded again.
    auto* loaded = inside(one.effect()).plugin();
    one.restore(concat({header(L"D:\\Other Plugins\\normal.vst3", className("normal")),
                        componentState(0.125, 0.75), controllerState(2.5)}));
    EXPECT_EQ(one.status(), kLoaded);
    EXPECT_EQ(inside(one.effect()).plugin(), loaded);
    EXPECT_EQ(one.modulePath(), fixturePath("normal"));
    EXPECT_TRUE(contains(lastLine("controller.setState"), "zoom=2.5")) << journal::dump();
}

TEST_F(StateChunk, AChunkSavedWithNothingLoadedDoesNothing) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    auto* loaded = inside(one.effect()).plugin();
    // The text is a marker. If it is still there after the restore, no message was written, not
    // even one of success.
    one->showInfo("before");
    journal::clear();
    one.restore(Bytes(kHeaderBytes, 0));
    EXPECT_EQ(one.status(), "before");
    EXPECT_EQ(journal::lines(), std::vector<std::string>{});
    EXPECT_EQ(inside(one.effect()).plugin(), loaded);

    // The same chunk goes into an effect with nothing loaded, where an empty path must not start a
    // load that would end in an error message.
    Instance empty;
    empty->showInfo("before");
    empty.restore(Bytes(kHeaderBytes, 0));
    EXPECT_EQ(empty.status(), "before");
    EXPECT_FALSE(empty.loaded());
}

TEST_F(StateChunk, APathThatNoLongerLoadsShowsTheLoadErrorAndAppliesNothing) {
    Instance one;
    // The name is a valid one, but an effect with nothing loaded has to go by the path first. When
    // that load fails, the states are dropped and the path buffer is emptied.
    one.restore(concat({header(L"C:\\Gone\\uninstalled.vst3", className("normal")),
                        componentState(0.125, 0.75), controllerState(2.5)}));
    EXPECT_FALSE(one.loaded());
    EXPECT_EQ(one.status(), kNotADll);
    EXPECT_TRUE(one.statusIsError());
    EXPECT_EQ(one.modulePath(), L"");
    EXPECT_EQ(stateWrites(), 0) << journal::dump();
}

// A header and nothing after it: the plug-in is handed an empty stream.
// A side without bytes is not handed over: the plug-in keeps its own state
// (an empty stream reads as every value 0 to many plug-ins). A side the
// component cannot read is an error, not "loaded".
TEST_F(StateChunk, EmptySidesAreNotRestoredAndAnUnreadableOneIsAnError) {
    const Bytes head = header(fixturePath("normal"), className("normal"));
    const std::string loadedText = className("normal") + " plugin loaded!";
    struct Case {
        const char* name;
        bool intoLoaded; // else into an empty effect, which loads the plug-in
        Bytes chunk;
        std::string status;
        bool error;
        int componentReads;  // component.setState
        int controllerReads; // controller.setState
        // The value tells who set the gain last: 0.75 is the state restored before the case, 0.5
        // is the default after a fresh load, and 0.25 comes from the case's own chunk.
        double gainAfter;    // what the component then saves
    };
    // The two rows with the header alone have no trailer, while the others carry one with the
    // lengths of both sides. Bytes(8, 0x11) is half of the 16 bytes the component reads, so its
    // setState fails and the gain stays as it was. The controller still gets its side in those
    // rows, and the error replaces the load's message.
    const Case cases[] = {
        {"the header alone, into the loaded plug-in", true, head, kLoaded, false, 0, 0, 0.75},
        {"the header alone, into an empty effect", false, head, loadedText, false, 0, 0, 0.5},
        {"no controller side", true, chunkOf(head, componentState(0.25, 0.25), {}), kLoaded, false,
         1, 0, 0.25},
        {"no component side", true, chunkOf(head, {}, controllerState(2.0)), kLoaded, false, 0, 1,
         0.75},
        {"a component side it cannot read, into the loaded plug-in", true,
         chunkOf(head, Bytes(8, 0x11), controllerState(1.0)), kUnreadable, true, 1, 1, 0.75},
        {"a component side it cannot read, into an empty effect", false,
         chunkOf(head, Bytes(8, 0x11), controllerState(1.0)), kUnreadable, true, 1, 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance one;
        if (c.intoLoaded) {
            ASSERT_TRUE(one.load("normal")) << one.status();
            // Not its defaults: what a restore must leave alone.
            one.restore(chunkOf(head, componentState(0.75, 0.25), controllerState(1.0)));
            ASSERT_EQ(one.status(), kLoaded);
        }
        // Clearing here removes the lines of the load and of the preparing restore, so the counts
        // below belong to the case's chunk alone.
        journal::clear();
        one.restore(c.chunk);
        ASSERT_TRUE(one.loaded()) << one.status();
        EXPECT_EQ(one.status(), c.status);
        EXPECT_EQ(one.statusIsError(), c.error);
        EXPECT_EQ(journal::countOf("component.setState"), c.componentReads) << journal::dump();
        EXPECT_EQ(journal::countOf("controller.setState"), c.controllerReads) << journal::dump();
        if (c.intoLoaded) {
            // Only a load hands the controller the component's state.
            EXPECT_EQ(journal::countOf("controller.setComponentState"), c.componentReads)
                << journal::dump();
        }
        const Bytes saved = one.save();
        // The slice below needs 1316 bytes. Stopping here keeps a chunk that is too short from
        // being read past its end.
        ASSERT_GE(saved.size(), kHeaderBytes + 16);
        // Only the gain varies between the rows. The tone is 0.25 in the defaults, in the
        // preparing restore and in the one readable component side, so a constant serves for it.
        EXPECT_EQ(Bytes(saved.begin() + kHeaderBytes, saved.begin() + kHeaderBytes + 16),
                  componentState(c.gainAfter, 0.25));
    }
}

TEST_F(StateChunk, AControllerWithoutStateOfItsOwnGetsNoSetState) {
    Instance one;
    ASSERT_TRUE(one.load("no_controller_state")) << one.status();
    const Bytes chunk = one.save();
    // The controller side is empty: the trailer records length 0 and the checksum of no bytes, and
    // the chunk is 1300 + 16 + 32 = 1348 bytes long.
    EXPECT_EQ(chunk,
              chunkOf(header(fixturePath("no_controller_state"), className("no_controller_state")),
                      componentState(0.5, 0.25), {}));
    journal::clear();
    one.restore(chunk);
    // The controller is still handed the component's state. Only the call for its own state falls
    // away.
    EXPECT_EQ(journal::countOf("controller.setComponentState"), 1) << journal::dump();
    EXPECT_EQ(journal::countOf("controller.setState"), 0) << journal::dump();
    EXPECT_EQ(one.status(), kLoaded);
}

// --- the border between component and controller state ------------------------

struct BorderCase {
    const char* fixture;
    bool singleObject; // the controller state is a second component state
};

// GoogleTest finds this through the argument's namespace and prints the fixture's name in its
// messages instead of the raw bytes of the struct. It has to stay in the same namespace as
// BorderCase.
void PrintTo(const BorderCase& row, std::ostream* out) {
    *out << row.fixture;
}

// Deriving from StateChunk runs its SetUp before each row, so every fixture starts with an empty
// journal and default settings.
class StateChunkBorder : public StateChunk, public testing::WithParamInterface<BorderCase> {};

// Each plug-in reads its own way; the controller must get exactly its own
// bytes, and a chunk must survive save -> restore elsewhere -> save.
TEST_P(StateChunkBorder, ControllerGetsItsOwnStateAndTheChunkSurvivesARoundTrip) {
    const BorderCase row = GetParam();
    const Bytes head = header(fixturePath(row.fixture), className(row.fixture));
    // The chunk has no trailer, so the border between the two sides has to be found while
    // restoring, however much or little the plug-in reads.
    const Bytes crafted =
        concat({head, componentState(0.125, 0.75),
                row.singleObject ? componentState(0.625, 0.375) : controllerState(2.5)});
    // What the plug-in holds once the crafted chunk (old layout) is applied,
    // saved in the current layout.
    const Bytes settled =
        row.singleObject ? chunkOf(head, componentState(0.625, 0.375), componentState(0.625, 0.375))
                         : chunkOf(head, componentState(0.125, 0.75), controllerState(2.5));
    // In a single object the controller's setState is journalled under the component's name.
    // lastLine then picks the second of the two calls, the one made for the controller side.
    const std::string controllerLine =
        row.singleObject ? "component.setState" : "controller.setState";
    const std::string controllerValues = row.singleObject
                                             ? "gain=0.625 tone=0.375 filler=ok result=ok"
                                             : "magic=ok zoom=2.5 result=ok";

    Bytes saved;
    {
        Instance first;
        ASSERT_TRUE(first.load(row.fixture)) << first.status();
        journal::clear();
        first.restore(crafted);
        EXPECT_EQ(first.status(), kLoaded);
        EXPECT_TRUE(contains(lastLine(controllerLine), controllerValues)) << journal::dump();
        saved = first.save();
        EXPECT_EQ(saved, settled);
    }

    // The first instance restored a chunk without a trailer into a loaded plug-in. This one gets a
    // chunk with a trailer and has to load the plug-in first, so each fixture goes through both
    // layouts and both ways in.
    Instance second;
    journal::clear();
    second.restore(saved);
    ASSERT_TRUE(second.loaded()) << second.status();
    EXPECT_TRUE(contains(lastLine(controllerLine), controllerValues)) << journal::dump();
    EXPECT_EQ(second.save(), saved);
}

// The lambda names each test after its fixture. GoogleTest requires these names to be unique and
// made of letters, digits and underscores, so a new row needs a fixture name that fits and is not
// in the list yet.
INSTANTIATE_TEST_SUITE_P(
    Readers, StateChunkBorder,
    testing::Values(BorderCase{"normal", false}, BorderCase{"single_object", true},
                    // setComponentState answers kNotImplemented without reading.
                    BorderCase{"single_no_component_state", true},
                    // setComponentState reads the first value only.
                    BorderCase{"controller_reads_first_value", false},
                    // the component's setState swallows the rest as one blob.
                    BorderCase{"setstate_reads_rest", false}),
    [](const testing::TestParamInfo<BorderCase>& test) { return std::string(test.param.fixture); });

// --- chunks from outside ------------------------------------------------------

struct DamagedCase {
    const char* what;
    Bytes bytes;
    // Kept apart from bytes.size() so that a row can claim a size the buffer does not have,
    // including a negative one.
    int size;      // handed to setStateChunk
    bool nullData; // hand null instead of the bytes
};

Bytes validChunk() {
    return concat({header(fixturePath("normal"), className("normal")), componentState(0.125, 0.75),
                   controllerState(2.5)});
}

// Each row starts from a chunk that would be accepted and spoils one thing, so a refusal can be
// traced to that one thing. A row added here runs both against a loaded plug-in and against an
// empty effect.
std::vector<DamagedCase> damagedCases() {
    const Bytes valid = validChunk();
    const int validSize = static_cast<int>(valid.size());
    std::vector<DamagedCase> rows{
        {"one byte", valid, 1, false},
        {"one short of the header", valid, 1299, false},
        {"negative size", valid, -1, false},
        {"most negative size", valid, INT_MIN, false},
        {"null data with a header's size", {}, 1300, true},
        {"null data with a large size", {}, validSize, true},
    };
    Bytes path = valid;
    // All 520 units become 'A'. The name field behind the path is padded with zeros, so a search
    // that ran on past the path's 1040 bytes would find a terminator there and miss the damage.
    for (size_t i = 0; i < kPathBytes; i += 2) {
        path[i] = 'A';
        path[i + 1] = 0;
    }
    rows.push_back({"path without a terminator", path, validSize, false});
    // Two zero bytes that straddle two units are no terminator.
    Bytes straddle = path;
    // The field now begins with the bytes 41 00 00 41. Bytes 1 and 2 are both zero, but the units
    // are 0x0041 and 0x4100, and neither is a terminator. A search byte by byte would stop here
    // wrongly.
    straddle[1] = 0;
    straddle[2] = 0;
    straddle[3] = 'A';
    rows.push_back({"zero bytes straddling two path units", straddle, validSize, false});
    Bytes name = valid;
    // The byte right after the name is the lowest byte of the double 0.125, which is zero. A
    // search not limited to the 260 bytes would take it for the end of the name.
    std::memset(name.data() + kPathBytes, 'N', kNameBytes);
    rows.push_back({"name without a terminator", name, validSize, false});
    return rows;
}

TEST_F(StateChunk, DamagedChunksAreRefusedAndChangeNothing) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    auto* loaded = inside(one.effect()).plugin();
    const Bytes before = one.save();
    for (const DamagedCase& row : damagedCases()) {
        SCOPED_TRACE(row.what);
        // The marker is set again for each row, so kDamaged must come from this row and cannot be
        // left over from the one before.
        one->showInfo("before");
        journal::clear();
        one->setStateChunk(row.nullData ? nullptr : row.bytes.data(), row.size);
        EXPECT_EQ(one.status(), kDamaged);
        EXPECT_TRUE(one.statusIsError());
        EXPECT_EQ(stateWrites(), 0) << journal::dump();
        EXPECT_EQ(inside(one.effect()).plugin(), loaded);
        EXPECT_EQ(one.modulePath(), fixturePath("normal"));
    }
    EXPECT_EQ(one.save(), before);

    // With nothing loaded, a damaged chunk loads nothing either.
    for (const DamagedCase& row : damagedCases()) {
        SCOPED_TRACE(row.what);
        // A new effect for each row keeps the status and any load of one row out of the next.
        Instance empty;
        empty->setStateChunk(row.nullData ? nullptr : row.bytes.data(), row.size);
        EXPECT_EQ(empty.status(), kDamaged);
        EXPECT_FALSE(empty.loaded());
    }
}

TEST_F(StateChunk, SizeZeroIsIgnoredWithoutAMessage) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    const Bytes valid = validChunk();
    one->showInfo("before");
    journal::clear();
    // The first call has usable bytes and the second has none, and both are ignored: a size of 0
    // is settled before the pointer matters. A null pointer with a size of 1300 counts as damaged
    // instead.
    one->setStateChunk(valid.data(), 0);
    one->setStateChunk(nullptr, 0);
    EXPECT_EQ(one.status(), "before");
    EXPECT_EQ(journal::lines(), std::vector<std::string>{});
}

// A valid header naming the plug-in, then bytes it never wrote: the plug-in
// reads what it reads, within the chunk.
TEST_F(StateChunk, GarbageAfterAValidHeaderIsHandedToThePlugin) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    Bytes chunk = header(fixturePath("normal"), className("normal"));
    // The seed is fixed and the C++ standard defines the generator's sequence, so every run gets
    // the same 37 bytes.
    std::mt19937 random(7);
    for (int i = 0; i < 37; ++i) {
        chunk.push_back(static_cast<unsigned char>(random()));
    }
    journal::clear();
    one.restore(chunk);
    EXPECT_EQ(one.status(), kLoaded);
    EXPECT_TRUE(one.loaded());
    EXPECT_EQ(journal::countOf("component.setState"), 1) << journal::dump();
    // The component takes its 16 bytes and the other 21 are left for the controller. The expected
    // status is kLoaded although those are random as well.
    EXPECT_TRUE(contains(lastLine("component.setState"), "bytes=16 ")) << journal::dump();
}

// A chunk placed so that it ends where readable memory ends: the next page
// admits no access, so one byte read past the chunk faults. The fault is
// reported and ends the program at once (instead of a debugger waiting).
class GuardedChunk {
public:
    explicit GuardedChunk(size_t capacity) {
        // The 1 puts this handler at the front of the list. Vectored handlers run before
        // frame-based ones, so the fault is reported before a test framework's handler can turn it
        // into an ordinary failure.
        handler = AddVectoredExceptionHandler(1, reportGuardFault);
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        page = info.dwPageSize;
        // Rounded up to whole pages, because protection applies to pages. With 4096-byte pages a
        // capacity of 5396 becomes 8192.
        readable = (capacity + page - 1) / page * page;
        // Both parts come from one allocation, so the guard page directly follows the readable
        // ones.
        base = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        // Both calls must succeed. The constructor raises no failure itself, so a caller has to
        // check ready() before using place().
        guardSet = base != nullptr && VirtualProtect(base + readable, page, PAGE_NOACCESS, &old);
        if (guardSet) {
            // The callback gets no pointer to the object, so the range is held in static members.
            // For that reason only one GuardedChunk may exist at a time.
            guardStart = reinterpret_cast<uintptr_t>(base + readable);
            guardEnd = guardStart + page;
        }
    }
    ~GuardedChunk() {
        // The range is emptied first. With both ends at 0 no address lies within it, so a later
        // fault is no longer taken for a read past a chunk.
        guardStart = guardEnd = 0;
        if (handler != nullptr) {
            RemoveVectoredExceptionHandler(handler);
        }
        if (base != nullptr) {
            // MEM_RELEASE requires the base address and a size of 0, and frees the guard page
            // together with the rest.
            VirtualFree(base, 0, MEM_RELEASE);
        }
    }
    // A copy would remove the same handler and free the same pages a second time.
    GuardedChunk(const GuardedChunk&) = delete;
    GuardedChunk& operator=(const GuardedChunk&) = delete;

    bool ready() const { return guardSet; }
    // The bytes must not exceed the readable size. Each call writes over the end of the previous
    // chunk, so a returned pointer is good only until the next call. An empty chunk yields the
    // address of the guard page itself, where even a one-byte read faults. Odd sizes give odd
    // addresses, so the path's units are not always aligned.
    const unsigned char* place(const Bytes& bytes) {
        unsigned char* at = base + readable - bytes.size();
        if (!bytes.empty()) {
            std::memcpy(at, bytes.data(), bytes.size());
        }
        return at;
    }

private:
    static LONG CALLBACK reportGuardFault(EXCEPTION_POINTERS* fault) {
        const EXCEPTION_RECORD* record = fault->ExceptionRecord;
        // For an access violation the second parameter is the address that was touched. Checking
        // it against the guard page leaves faults elsewhere to their usual handlers.
        if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
            record->ExceptionInformation[1] >= guardStart &&
            record->ExceptionInformation[1] < guardEnd) {
            std::fprintf(
                stderr, "read past the end of a chunk, %llu bytes after it\n",
                static_cast<unsigned long long>(record->ExceptionInformation[1] - guardStart));
            // TerminateProcess does not flush the C streams, so the message is pushed out first.
            // The exit code 3 marks the run as failed.
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline uintptr_t guardStart = 0;
    static inline uintptr_t guardEnd = 0;
    void* handler = nullptr;
    size_t page = 0;
    size_t readable = 0;
    unsigned char* base = nullptr;
    bool guardSet = false;
};

// What setStateChunk must say about a chunk, worked out from the layout.
const char* expectedStatus(const Bytes& chunk, int size, const std::string& loadedName) {
    if (size == 0) {
        return "before";
    }
    // The header size is cast to int so that the comparison is signed. A negative size then counts
    // as too short, where an unsigned comparison would make -1 huge. From here on the chunk holds
    // at least 1300 bytes.
    if (size < static_cast<int>(kHeaderBytes)) {
        return kDamaged;
    }
    bool pathEnds = false;
    // The step of 2 looks at whole units, so two zero bytes belonging to neighbouring units do not
    // count as an end.
    for (size_t i = 0; i < kPathBytes && !pathEnds; i += 2) {
        pathEnds = chunk[i] == 0 && chunk[i + 1] == 0;
    }
    const auto* name = reinterpret_cast<const char*>(chunk.data() + kPathBytes);
    // memchr stays within the name's 260 bytes. Once it has found a zero there, the name can be
    // compared as a C string further down.
    if (!pathEnds || std::memchr(name, 0, kNameBytes) == nullptr) {
        return kDamaged;
    }
    // An empty path is settled before the name is compared, so such a chunk is ignored even when
    // it carries a foreign name.
    if (chunk[0] == 0 && chunk[1] == 0) {
        return "before";
    }
    if (loadedName != name) {
        return kForeign;
    }
    // The fixture's component reads 16 bytes: fewer is a state it cannot
    // read; none is no state, which is not handed over at all.
    const size_t state = static_cast<size_t>(size) - kHeaderBytes;
    // For example, 1300 bytes leave no state and give kLoaded, 1315 leave 15 and give kUnreadable,
    // and 1316 leave 16 and give kLoaded.
    return state > 0 && state < 16 ? kUnreadable : kLoaded;
}

// Whether that chunk reaches the component's setState.
bool reachesSetState(const Bytes& chunk, int size, const std::string& loadedName) {
    // Stored as a std::string so that the comparisons are between texts and not between pointers.
    const std::string status = expectedStatus(chunk, size, loadedName);
    // A bare header also gets kLoaded but hands nothing to the component, hence the extra check on
    // the size. A state that turns out to be unreadable still counts, because setState was called
    // to find that out.
    return (status == kLoaded || status == kUnreadable) && static_cast<size_t>(size) > kHeaderBytes;
}

TEST_F(StateChunk, RandomChunksNeverReadOutsideAndGetTheRightAnswer) {
    Instance one;
    ASSERT_TRUE(one.load("normal")) << one.status();
    auto* loaded = inside(one.effect()).plugin();
    const std::string name = className("normal");
    const Bytes named = header(fixturePath("normal"), name);
    // The longest chunk built below has 1499 bytes (case 0), well within these 5396. A new case
    // that makes longer ones has to stay under that limit.
    GuardedChunk guarded(kHeaderBytes + 4096);
    ASSERT_TRUE(guarded.ready());

    std::mt19937 random(20240517);
    // Yields 0 to bound - 1, so the bound must not be 0.
    auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    constexpr int kChunks = 100000;
    int applied = 0;
    int stateCalls = 0;
    for (int n = 0; n < kChunks; ++n) {
        Bytes chunk;
        int size = 0;
        switch (n % 4) {
        case 0: // random bytes of a random size around the header's
            chunk.resize(below(kHeaderBytes + 200));
            for (unsigned char& byte : chunk) {
                byte = static_cast<unsigned char>(random());
            }
            size = static_cast<int>(chunk.size());
            break;
        case 1: // the loaded plug-in's header, then a random tail
            // The tail has 0 to 95 bytes. One length in 96 is the bare header, 15 are too short
            // for the component, and the other 80 can be read. This case supplies nearly all of
            // the calls to setState.
            chunk = named;
            for (uint32_t i = below(96); i > 0; --i) {
                chunk.push_back(static_cast<unsigned char>(random()));
            }
            size = static_cast<int>(chunk.size());
            break;
        case 2: { // header fields with terminators anywhere or nowhere
            chunk.resize(kHeaderBytes + below(64));
            for (unsigned char& byte : chunk) {
                // Values from 1 to 255, so the only zeros in the chunk are those placed below.
                byte = static_cast<unsigned char>(1 + below(255));
            }
            // The range runs 40 past the field's 520 units, so about one path in 14 gets no
            // terminator. A value of 0 makes the path empty.
            const uint32_t pathEnd = below(kPathBytes / 2 + 40);
            if (pathEnd < kPathBytes / 2) {
                chunk[2 * pathEnd] = chunk[2 * pathEnd + 1] = 0;
            }
            // The same for the name: 20 of the 280 values lie beyond the field and leave it
            // without an end.
            const uint32_t nameEnd = below(kNameBytes + 20);
            if (nameEnd < kNameBytes) {
                chunk[kPathBytes + nameEnd] = 0;
            }
            size = static_cast<int>(chunk.size());
            break;
        }
        default: // a size that disagrees with the buffer: shorter, or negative
            chunk.resize(below(kHeaderBytes + 64));
            for (unsigned char& byte : chunk) {
                byte = static_cast<unsigned char>(random());
            }
            // About half of these chunks begin with as much of the real header as fits, so the
            // size gets tested on bytes that look right and not only on noise.
            if (!chunk.empty() && below(2) == 0) {
                std::memcpy(chunk.data(), named.data(), std::min(chunk.size(), named.size()));
            }
            // Half of the sizes run from 0 to the buffer's full length, the rest from -1 down to
            // -INT_MAX. INT_MIN cannot come up here and has its own row in damagedCases.
            size = below(2) == 0 ? static_cast<int>(below(static_cast<uint32_t>(chunk.size()) + 1))
                                 : -static_cast<int>(1 + below(INT_MAX));
            // The buffer is cut to the claimed size, so the guard page begins right behind the
            // last byte the effect was told about. For 0 or a negative size the buffer is left as
            // it is.
            chunk.resize(size > 0 ? static_cast<size_t>(size) : chunk.size());
            break;
        }
        const unsigned char* data = guarded.place(chunk);
        const char* expected = expectedStatus(chunk, size, name);
        one->showInfo("before");
        one->setStateChunk(data, size);
        // The loop ends at the first wrong answer, so one fault does not produce thousands of
        // reports. The message gives the chunk's number, and the fixed seed brings the same chunk
        // back on the next run.
        if (one.status() != expected) {
            ADD_FAILURE() << "chunk " << n << " of " << chunk.size() << " bytes, size " << size
                          << ": status \"" << one.status() << "\", expected \"" << expected << "\"";
            break;
        }
        applied += reachesSetState(chunk, size, name) ? 1 : 0;
        // The journal is emptied every 1000 chunks to keep it small. Its count has to be added up
        // before the clear, or those calls would be lost.
        if (n % 1000 == 999) {
            stateCalls += journal::countOf("component.setState");
            journal::clear();
        }
    }
    // Picks up the calls since the last clear. After a full run there are none, because the last
    // chunk, 99999, has just triggered a clear. They matter when the loop ended early.
    stateCalls += journal::countOf("component.setState");
    // Guards against a run in which almost everything was refused and the next check compared two
    // tiny numbers. Case 1 alone should bring about 24700 of the 25000 chunks it builds.
    EXPECT_GE(applied, kChunks / 5);
    // The equality works in both directions: no refused chunk reached the component, and no
    // accepted one was left out or applied twice.
    EXPECT_EQ(stateCalls, applied);
    EXPECT_EQ(inside(one.effect()).plugin(), loaded);
    EXPECT_EQ(one.modulePath(), fixturePath("normal"));
}

// --- the stream a save is written into --------------------------------------

// The same operations on the SDK's MemoryStream and on ours: every answer,
// position, size and written byte must agree, whatever the plug-in does
// (pieces of any size, tell, seeks back, over and past the end, reads).
TEST(GrowingMemoryStream, AnswersEveryOperationAsMemoryStreamDoes) {
    using namespace Steinberg;
    std::mt19937 random(99);
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        // owned takes over the reference each object is created with, without adding another, so
        // both streams are released at the end of the run.
        auto reference = owned(new MemoryStream());
        auto growing = owned(new pendrel::GrowingMemoryStream());
        // A seek past the end followed by a write leaves a gap that no one filled. Its bytes have
        // no agreed value, so this map keeps them out of the comparisons.
        std::vector<bool> written; // positions some write filled
        std::vector<unsigned char> piece;
        for (int step = 0; step < 300; ++step) {
            // Of the ten kinds, 0 to 4 write, 5 to 7 seek, 8 asks for the position and 9 reads.
            // Kind 0 writes up to 69999 bytes at once, the other writes up to 4999.
            const uint32_t kind = random() % 10;
            tresult expected = 0;
            tresult actual = 0;
            // Both sides start from the same odd value, so an output that only one of the streams
            // sets shows up as a difference.
            int64 expectedAt = -7;
            int64 actualAt = -7;
            if (kind < 5) {
                piece.resize(random() % (kind == 0 ? 70000 : 5000));
                for (unsigned char& byte : piece) {
                    byte = static_cast<unsigned char>(random());
                }
                int32 expectedCount = -1;
                int32 actualCount = -1;
                int64 at = 0;
                // The position is taken before the write, because the write moves it and the map
                // below needs the place where the piece began.
                reference->tell(&at);
                expected = reference->write(piece.data(), static_cast<int32>(piece.size()),
                                            &expectedCount);
                actual =
                    growing->write(piece.data(), static_cast<int32>(piece.size()), &actualCount);
                ASSERT_EQ(actualCount, expectedCount);
                if (written.size() < static_cast<size_t>(at) + piece.size()) {
                    // New entries start as false. With 100 bytes in the stream and a write of 10
                    // at position 150, the map grows to 160: 100 to 149 stay false, and the next
                    // statement marks 150 to 159.
                    written.resize(static_cast<size_t>(at) + piece.size(), false);
                }
                std::fill(written.begin() + at, written.begin() + at + expectedCount, true);
            } else if (kind < 8) {
                const int32 mode = static_cast<int32>(random() % 3);
                const int64 size = reference->getSize();
                int64 target = 0;
                if (mode == IBStream::kIBSeekSet) {
                    // Reaches from the start to 8999 bytes past the end.
                    target = static_cast<int64>(random() % (size + 9000));
                } else if (mode == IBStream::kIBSeekCur) {
                    int64 at = 0;
                    reference->tell(&at);
                    // The + 1 avoids a division by 0 at the start of the stream. From position
                    // 5000 the targets lie between 3000 and 8000, so the seek goes back as well as
                    // forward.
                    target = -static_cast<int64>(random() % (at + 1)) + 3000;
                } else {
                    // Counted from the end, so with 1000 bytes in the stream the targets lie
                    // between 100 and 1100, up to 100 past the end.
                    target = -static_cast<int64>(random() % (size + 1)) + 100;
                }
                expected = reference->seek(target, mode, &expectedAt);
                actual = growing->seek(target, mode, &actualAt);
                ASSERT_EQ(actualAt, expectedAt);
            } else if (kind == 8) {
                expected = reference->tell(&expectedAt);
                actual = growing->tell(&actualAt);
                ASSERT_EQ(actualAt, expectedAt);
            } else {
                std::vector<unsigned char> fromReference(random() % 6000);
                std::vector<unsigned char> fromGrowing(fromReference.size());
                int64 at = 0;
                reference->tell(&at);
                int32 expectedCount = -1;
                int32 actualCount = -1;
                expected = reference->read(
                    fromReference.data(), static_cast<int32>(fromReference.size()), &expectedCount);
                actual = growing->read(fromGrowing.data(), static_cast<int32>(fromGrowing.size()),
                                       &actualCount);
                ASSERT_EQ(actualCount, expectedCount);
                for (int32 i = 0; i < expectedCount; ++i) {
                    // Only bytes that some write filled are compared, while the number of bytes
                    // read must agree in any case.
                    if (written[static_cast<size_t>(at + i)]) {
                        ASSERT_EQ(fromGrowing[i], fromReference[i]) << "at " << at + i;
                    }
                }
            }
            ASSERT_EQ(actual, expected) << "operation " << kind;
            ASSERT_EQ(growing->getSize(), reference->getSize());
        }
        // Reads hit only random stretches, so the whole content is compared once more at the end.
        // That also finds a byte lost when the buffer grew and not read since.
        for (int64 i = 0; i < reference->getSize(); ++i) {
            if (written[static_cast<size_t>(i)]) {
                ASSERT_EQ(growing->getData()[i], reference->getData()[i]) << "byte " << i;
            }
        }
    }
}

// The buffer handed to the host never moves while a large state is written,
// and grows in few steps.
TEST(GrowingMemoryStream, ALargeStateInSmallPiecesNeverMovesTheBuffer) {
    auto stream = Steinberg::owned(new pendrel::GrowingMemoryStream());
    std::vector<unsigned char> piece(4096);
    const char* first = nullptr;
    int growths = 0;
    Steinberg::TSize capacity = 0;
    for (int i = 0; i < 4096; ++i) {
        // The fill is the piece's number modulo 256, so neighbouring pieces differ.
        std::fill(piece.begin(), piece.end(), static_cast<unsigned char>(i));
        Steinberg::int32 written = 0;
        ASSERT_EQ(stream->write(piece.data(), 4096, &written), Steinberg::kResultTrue);
        ASSERT_EQ(written, 4096);
        if (first == nullptr) {
            // Taken after the first write, because there need not be a buffer before it.
            first = stream->getData();
        }
        ASSERT_EQ(stream->getData(), first) << "piece " << i;
        // The count starts from a capacity of 0, so the first allocation is counted as a growth
        // too.
        if (stream->capacity() != capacity) {
            ++growths;
            capacity = stream->capacity();
        }
    }
    EXPECT_EQ(stream->getSize(), Steinberg::TSize{16} << 20);
    // 4096 pieces of 4096 bytes make 16 MiB, and at most 16 growths are allowed for them. Growing
    // once for every few pieces would go far beyond that.
    EXPECT_LE(growths, 16);
    for (int i = 0; i < 4096; i += 511) {
        // The bytes are read through the pointer from the first write, so this also shows that the
        // old address reaches the whole state. Steps of 511 give the expected values 0, 255, 254
        // and so on, so a shifted piece would not match by chance.
        ASSERT_EQ(static_cast<unsigned char>(first[static_cast<size_t>(i) * 4096 + 17]),
                  static_cast<unsigned char>(i));
    }
}

} // namespace
