// The two scopes every entry of the effect (but the audio one) runs in.
#pragma once

#include "effect/keep_alive.h"
#include "effect/no_throw.h"
#include "effect/pendrel_plugin.h"

namespace pendrel {

// Keeps the effect alive for the call: a host may release it from inside a
// nested message loop under way in the call. On the way out, window-thread
// work that waited for the call's locks runs (before the reference goes, which
// may end the effect).
class PendrelPlugin::EntryScope {
public:
    explicit EntryScope(PendrelPlugin& effect) : alive(effect), effect(effect) {}
    ~EntryScope() {
        if (effect.windowThread.isCurrent() && !effect.stateLock.heldByCurrentThread()) {
            noThrow([&] { effect.windowThread.runPending(); });
        }
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

private:
    KeepAlive alive; // first in, last out
    PendrelPlugin& effect;
};

// Holds stateLock. The outermost hold of a thread, on its way out, runs the
// work that nested calls asked for meanwhile.
class PendrelPlugin::Serial {
public:
    explicit Serial(PendrelPlugin& effect) : effect(effect) { effect.stateLock.enter(); }
    ~Serial() {
        if (effect.stateLock.depthOfCurrentThread() == 1 && !effect.loading &&
            !effect.dying.load()) {
            noThrow([&] { effect.drainPending(); });
        }
        effect.stateLock.leave();
    }
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

private:
    PendrelPlugin& effect;
};

// Sets a flag for a scope, clears it on every way out.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

} // namespace pendrel
