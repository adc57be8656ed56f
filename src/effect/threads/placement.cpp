// Where an entry's work on the plug-in record runs. Every call into the plug-in
// belongs on the window thread: toolkits set up per-thread state in initialize
// and expect their windows, timers and messages there. So work asked for on
// another thread is handed to the window thread, and the caller waits while it
// is taken. A window thread that does not take it in time is held up (often
// by waiting for the caller): the work then stays queued and the caller goes
// on, so neither waits for the other. A host whose window thread has never run
// a message loop since init (a renderer that only waits for its workers) gets
// its calls run where they are made: no window of it can break, and no loop
// will ever come to take the work.
#include "effect/pendrel_plugin.h"

#include "effect/threads/effect_scopes.h"

#include <optional>

namespace pendrel {

bool PendrelPlugin::runsHere() const {
    return !windowThread.started() || windowThread.isCurrent() || !windowThread.hasDispatched();
}

void PendrelPlugin::runHere(const RecordWork& work) {
    std::optional<PluginThreadLend> lend;
    if (!windowThread.isCurrent()) {
        lend.emplace(); // a host without a loop on its window thread: calls run here
    } else {
        windowRole.check("an entry's work");
        if (panel.entryDepth == 1 && !stateLock.heldByCurrentThread()) {
            // What other threads handed over before this call goes first.
            windowThread.runPending();
        }
    }
    Serial serial(*this);
    work();
}

WindowThread::Handed PendrelPlugin::handOver(RecordWork work, bool mayStayQueued) {
    // Queued work keeps the effect alive until it has run, so a host may
    // release the effect while it waits.
    return windowThread.hand(
        [this, alive = KeepAlive(*this), work = std::move(work)] {
            Serial serial(*this);
            work();
        },
        mayStayQueued);
}

void PendrelPlugin::recordEntry(const RecordWork& work, const std::function<RecordWork()>& handed,
                                const RecordWork& declined) {
    entry([&] {
        if (runsHere()) {
            runHere(work);
            return;
        }
        const bool mayStayQueued = !declined;
        if (handOver(handed ? handed() : work, mayStayQueued) == WindowThread::Handed::declined) {
            declined();
        }
    });
}

} // namespace pendrel
