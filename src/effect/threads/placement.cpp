// Where an entry's work runs. Every call into the plug-in belongs on the
// window thread: toolkits set up per-thread state in initialize and expect
// their windows, timers and messages there. So work asked for on another
// thread is handed to the window thread, and the caller waits while it is
// taken. A window thread that does not take it in time is held up (often by
// waiting for the caller, or busy opening a project right after init): the
// work then stays queued and the caller goes on, so neither waits for the
// other. Only a window thread that shows it runs no loop at all (work waited
// for it for seconds and it has never dispatched a message of ours since
// init, or its thread has ended) gets a stand-in: the thread that enters next
// runs what waited for it, in order, and then its own call, where it is made.
#include "effect/pendrel_plugin.h"

#include "effect/threads/effect_scopes.h"

#include <utility>

namespace pendrel {

namespace {
const char kWindowThreadUnreachable[] = "Pendrel could not reach its window thread!";
} // namespace

void PendrelPlugin::startWindowThread() {
    if (!windowThread.start(moduleInstance)) {
        return;
    }
    windowThread.setCanRun([this] { return !stateLock.heldByCurrentThread(); });
    // The work stays queued: a window thread that ended gets a stand-in, one
    // whose message queue is full is told again with the next work.
    windowThread.setUnreachableHook([this] { showError(kWindowThreadUnreachable); });
    windowThread.setTimerHook([this] {
        windowRole.check("the timer");
        onTimer();
    });
}

bool PendrelPlugin::runsHere() const {
    return !windowThread.started() || windowThread.isCurrent() || windowThread.hasNoLoop();
}

void PendrelPlugin::runHere(const RecordWork& work) {
    runOnThisThread([&] {
        Serial serial(*this);
        work();
    });
}

void PendrelPlugin::runOnThisThread(const RecordWork& work) {
    if (!windowThread.isCurrent()) {
        // The stand-in of a window thread without a loop: nothing there has
        // windows to break. What waited for it goes first, in order; the host
        // callbacks this work queued go after it.
        PluginThreadLend lend;
        windowThread.runPending();
        work();
        windowThread.runPending();
        return;
    }
    windowRole.check("an entry's work");
    if (panel.entryDepth == 1 && !stateLock.heldByCurrentThread()) {
        // What other threads handed over before this call goes first.
        windowThread.runPending();
    }
    work();
}

WindowThread::Handed PendrelPlugin::handToWindowThread(WindowThread::Task task,
                                                       WindowThread::Untaken untaken) {
    // Queued work keeps the effect alive until it has run, so a host may
    // release the effect while it waits. Work for a window thread that has
    // never dispatched holds no reference: it may never come, and must not
    // keep the effect for ever. It goes with the effect then.
    if (!windowThread.hasDispatched()) {
        return windowThread.hand(std::move(task), untaken);
    }
    return windowThread.hand([alive = KeepAlive(*this), task = std::move(task)] { task(); },
                             untaken);
}

void PendrelPlugin::placeEntry(const RecordWork& work, const std::function<RecordWork()>& handed,
                               const RecordWork& declined) {
    entry([&] {
        if (runsHere()) {
            runOnThisThread(work);
            return;
        }
        const RecordWork toHand = handed ? handed() : work;
        const WindowThread::Untaken untaken =
            declined ? WindowThread::Untaken::takenBack : WindowThread::Untaken::stays;
        if (handToWindowThread(toHand, untaken) != WindowThread::Handed::declined) {
            return;
        }
        if (runsHere()) {
            runOnThisThread(toHand); // it showed meanwhile that it has no loop
        } else if (declined) {
            declined();
        }
    });
}

void PendrelPlugin::recordEntry(const RecordWork& work, const std::function<RecordWork()>& handed,
                                const RecordWork& declined) {
    const auto serialised = [this](RecordWork unserialised) -> RecordWork {
        return [this, unserialised = std::move(unserialised)] {
            Serial serial(*this);
            unserialised();
        };
    };
    std::function<RecordWork()> handedSerialised;
    if (handed) {
        handedSerialised = [&] { return serialised(handed()); };
    }
    placeEntry(serialised(work), handedSerialised, declined);
}

} // namespace pendrel
