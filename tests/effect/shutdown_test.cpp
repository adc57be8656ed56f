// The end of a plug-in's life through the host: shutdown (with and without an
// attached view) and the host's last release without shutdown.
#include "loading_effect.h"
#include "test_window.h"

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Lines = std::vector<std::string>;

// Each test loads the fixture plug-in, clears the journal, ends the effect and then reads what the
// teardown alone wrote. Order is proved by comparing line indices, and a missing line shows up as
// -1. The tests finish in expectNothingLeft(), which checks that objects, references and the
// module are gone.
class Shutdown : public LoadingEffect {
protected:
    // Indices in the journal, -1 for a line that is not there.
    static int at(const char* prefix) { return journal::indexOf(prefix); }
    // Call it only after a clear between load and teardown: the unload count is exact, so an
    // unload left from an earlier loop pass would make it 2.
    static void expectNothingLeft() {
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
        EXPECT_EQ(journal::counter("references"), 0);
        EXPECT_EQ(journal::countOf("module.unload"), 1);
    }
};

TEST_F(Shutdown, AttachedViewIsTakenDownBeforeTheActivePluginIsSwitchedOffAndTornDown) {
    ParentWindow parent;
    // The editor is open before the load, so the load itself has to attach the view.
    face()->openEditor(parent.handle());
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    ASSERT_TRUE(inside(*loaded()).viewAttached()) << journal::dump();
    journal::clear();

    face()->shutdown();
    EXPECT_EQ(loaded(), nullptr);
    const int unframed = at("view.setFrame frame=0x0");
    const int removed = at("view.removed");
    const int released = at("view.destroy");
    const int stopped = at(kStopProcessing);
    const int off = at(kDeactivate);
    const int terminated = at("component.terminate");
    const int unloaded = at("module.unload");
    // Index 0 makes this the first line of the teardown, and anchors the chain below: a missing
    // later line is -1 and fails its comparison.
    EXPECT_EQ(unframed, 0) << journal::dump();
    EXPECT_LT(unframed, removed);
    EXPECT_LT(removed, released);
    // Needed because a missing stop, at -1, would still pass as less than off.
    EXPECT_GE(stopped, 0);
    EXPECT_LT(stopped, off);
    EXPECT_LT(released, terminated);
    EXPECT_LT(off, terminated);
    EXPECT_LT(terminated, unloaded);
    expectNothingLeft();

    journal::clear();
    host.clearCalls();
    face()->shutdown();
    face()->closeEditor();
    EXPECT_EQ(journal::lines(), Lines{}) << "a second shutdown or the closing reached the plug-in";
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(Shutdown, SwitchesOffOnlyAPluginThatIsOn) {
    struct Case {
        const char* name;
        bool suspendFirst;
        Lines switching;
    };
    for (const Case& c :
         {Case{"active", false, {kStopProcessing, kDeactivate}}, Case{"suspended", true, {}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load("normal"));
        if (c.suspendFirst) {
            // Writes the switching lines before the clear, so shutdown must add none.
            face()->suspend();
        }
        journal::clear();
        face()->shutdown();
        EXPECT_EQ(journalOf({"processor.setProcessing", "component.setActive"}), c.switching);
        // When suspended, the left side is -1, so this only requires that terminate was written.
        EXPECT_LT(journal::indexOf("component.setActive"), journal::indexOf("component.terminate"));
        expectNothingLeft();
    }
}

TEST_F(Shutdown, LastReleaseWithoutShutdownUnloadsThePlugin) {
    ASSERT_TRUE(load("normal"));
    journal::clear();
    // Zero means that the test held the last reference.
    EXPECT_EQ(reference.release(), 0);
    EXPECT_EQ(journalOf({"processor.setProcessing", "component.setActive"}),
              (Lines{kStopProcessing, kDeactivate}));
    EXPECT_GE(journal::indexOf("component.terminate"), 0) << journal::dump();
    expectNothingLeft();
    // FakeHost's destructor checks that the host's services were given back.
}

} // namespace
