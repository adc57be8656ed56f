// An entry a handler of the host's unwound: what its scopes would have put
// back on the way out (threads/effect_scopes.h, EntryMarks).
#include "effect/threads/effect_scopes.h"

namespace pendrel {

void PendrelPlugin::undoEntry(const EntryMarks& marks) noexcept {
    if (marks.onWindowThread) {
        windowRole.check("an unwound entry");
        panel.entryDepth = marks.entryDepth;
        panel.busy = marks.panelBusy;
    }
    // The entry's own reference, unless it is the last one: the effect ends
    // only on a way out of ours, never inside someone's unwind.
    if (marks.heldAlive && references() > 1) {
        release();
    }
}

} // namespace pendrel
