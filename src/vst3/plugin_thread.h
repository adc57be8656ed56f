// The thread a plug-in lives on. Its module, factory, component, controller
// and view are called from one thread only, the host's window thread, as the
// VST 3 interfaces ask: toolkits set up per-thread state in initialize and
// expect their windows, timers and messages on that same thread later. Only
// processing runs on the audio thread.
//
// Builds with PENDREL_THREAD_CHECKS check it at every call that the plug-in
// record makes, and stop the program at the first call made on another
// thread, so that no test passes with one.
#pragma once

#include "base/thread_annotations.h"

#include <windows.h>

namespace pendrel {

// A role for the compiler's thread-safety analysis too: what only the plug-in
// thread may touch is PENDREL_GUARDED_BY it, and check() asserts it.
class PENDREL_CAPABILITY("role") PluginThread {
public:
    // The constructing thread, until told otherwise.
    PluginThread() : id(GetCurrentThreadId()) {}

    void moveTo(DWORD thread) { id = thread; }
    DWORD thread() const { return id; }

    // The calling thread may call into the plug-in: it is the plug-in's own,
    // or one that was lent the role (PluginThreadLend).
    bool isCurrent() const;
    // Stops the program when the calling thread may not call into the
    // plug-in (only in builds with checks); `call` names the call in the report.
    void check(const char* call) const PENDREL_ASSERT_CAPABILITY(this) {
#ifdef PENDREL_THREAD_CHECKS
        if (!isCurrent()) {
            wrongThread(call);
        }
#else
        (void)call;
#endif
    }

private:
    [[noreturn]] void wrongThread(const char* call) const;

    DWORD id; // written before the record is shared, read by its users
};

// Lends the calling thread the plug-in thread's role for a scope. Only for the
// two cases that must not wait for the window thread: a host whose window
// thread never runs a message loop (all of its calls then run where they are
// made), and a state save that the window thread did not take in time.
class PluginThreadLend {
public:
    PluginThreadLend();
    ~PluginThreadLend();
    PluginThreadLend(const PluginThreadLend&) = delete;
    PluginThreadLend& operator=(const PluginThreadLend&) = delete;

    // The calling thread's lends under way, and putting them back to that
    // count: for a scope whose destructors an unwind of another runtime's
    // passed without running (base/foreign_unwind.h).
    static int scopes();
    static void restoreScopes(int count);
};

} // namespace pendrel
