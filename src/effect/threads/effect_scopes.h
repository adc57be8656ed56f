// The two scopes every entry of the effect (but the audio one) runs in.
#pragma once

#include "effect/threads/keep_alive.h"
#include "base/foreign_unwind.h"
#include "base/no_throw.h"
#include "effect/pendrel_plugin.h"

namespace pendrel {

// Keeps the effect alive for the call: a host may release it from inside a
// nested message loop under way in the call. On the window thread it counts the
// entries under way: queued window-thread work (other threads' work handed
// over, host callbacks that had to wait) runs only between outermost entries,
// never in the middle of one, and on the way out of the outermost it runs
// (before the reference goes, which may end the effect).
class PendrelPlugin::EntryScope {
public:
    explicit EntryScope(PendrelPlugin& entered)
        : alive(entered), effect(entered), onWindowThread(entered.windowThread.isCurrent()) {
        if (onWindowThread) {
            effect.windowRole.check("an entry");
            ++effect.panel.entryDepth;
        }
    }
    ~EntryScope() {
        if (!onWindowThread) {
            return;
        }
        effect.windowRole.check("an entry");
        if (--effect.panel.entryDepth == 0 && !effect.stateLock.heldByCurrentThread()) {
            noThrow([&] { effect.windowThread.runPending(); });
        }
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

private:
    KeepAlive alive; // first in, last out
    PendrelPlugin& effect;
    const bool onWindowThread;
};

// Holds stateLock. The outermost hold of a thread, on its way out, runs the
// work that nested calls asked for meanwhile.
class PENDREL_SCOPED_CAPABILITY PendrelPlugin::Serial {
public:
    explicit Serial(PendrelPlugin& serialised) PENDREL_ACQUIRE(serialised.stateLock)
        : effect(serialised) {
        effect.stateLock.enter();
    }
    ~Serial() PENDREL_RELEASE() {
        effect.stateLock.assertHeld();
        if (effect.stateLock.depthOfCurrentThread() == 1 && !effect.record.loading &&
            !effect.dying.load()) {
            noThrow([&] {
                effect.stateLock.assertHeld();
                effect.switchOffCrashed();
                effect.drainPending();
            });
        }
        effect.stateLock.leave();
    }
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

private:
    PendrelPlugin& effect;
};

// What an entry's scopes have changed while it runs, as they found it: a
// handler of the host's that unwinds the entry (for a fault in the host's own
// code, called from it) passes our frames without their destructors, and this
// puts back what they would have. The reference the entry took goes back
// unless it is the last (the effect cannot end inside an unwind: it stays).
struct PendrelPlugin::EntryMarks {
    bool onWindowThread = false;
    int entryDepth = 0;
    bool panelBusy = false;
    bool heldAlive = false;
};

template <class Body> void PendrelPlugin::entry(Body&& body) {
    noThrow([&] {
        EntryMarks marks;
        marks.onWindowThread = windowThread.isCurrent();
        if (marks.onWindowThread) {
            windowRole.check("an entry");
            marks.entryDepth = panel.entryDepth;
            marks.panelBusy = panel.busy;
        }
        marks.heldAlive = references() > 0; // as EntryScope's KeepAlive finds it
        undoOnForeignUnwind(
            [&] {
                EntryScope scope(*this);
                body();
            },
            [&]() noexcept { undoEntry(marks); });
    });
}

// Sets a flag for a scope, clears it on every way out.
class FlagScope {
public:
    explicit FlagScope(bool& raised) : flag(raised) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

} // namespace pendrel
