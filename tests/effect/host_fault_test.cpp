// A fault in the host's own code while the effect calls it, taken by a handler
// of the host's around its call into the effect: the unwind passes the
// effect's frames without their destructors (they belong to another
// runtime), and what they hold must be put back all the same. Afterwards the
// panel opens and closes, queued host calls still come, and the host's last
// release ends the effect.
#include "host_frame.h"
#include "thread_helpers.h"

namespace {

using namespace pendrel;
using namespace pendrel::test;

volatile int* volatile nowhere = nullptr;

class HostFault : public PanelEffect {
protected:
    // Faults the first time it runs, as the host's own bug would.
    std::function<void()> faultOnce(int& calls) {
        return [&calls] {
            if (++calls == 1) {
                *nowhere = 1;
            }
        };
    }
};

TEST_F(HostFault, InItsOwnControlsTheBarCanBeBuiltAgainAndTheEffectEnds) {
    int made = 0;
    host.editorHost().onCreateControl(faultOnce(made));
    ASSERT_NE(parent.handle(), nullptr);
    const HostCall opening = callAsHost([&] { face()->openEditor(parent.handle()); });
    ASSERT_TRUE(opening.hostHandlerTook) << "the host's fault did not reach its handler";

    face()->closeEditor();
    openPanel();
    EXPECT_TRUE(inside(effect()).editorOpen()) << "the panel did not open again";
    EXPECT_GE(made, 5) << "the bar was not built again";
    restore(chunkFor("normal"));
    EXPECT_EQ(inside(effect()).statusText(), "Fixture normal plugin loaded!");
    face()->closeEditor();
    EXPECT_EQ(reference.release(), 0) << "the entry's own reference was never given back";
}

TEST_F(HostFault, InItsOwnNotificationLaterNotificationsStillCome) {
    openPanel();
    int notified = 0;
    host.editorHost().onNotifyChanged(faultOnce(notified));
    // The load ends with the host told; that call, queued to the end of the
    // entry, faults in the host.
    const HostCall loading = callAsHost([&] { restore(chunkFor("normal")); });
    ASSERT_TRUE(loading.hostHandlerTook);
    ASSERT_EQ(notified, 1);

    EXPECT_TRUE(load("single_object", true));
    EXPECT_TRUE(pumpUntil([&] { return notified >= 2; }))
        << "queued host calls stopped after the fault";
    EXPECT_EQ(inside(effect()).statusText(), "Fixture single_object plugin loaded!");
    face()->closeEditor();
    EXPECT_EQ(reference.release(), 0);
}

} // namespace
