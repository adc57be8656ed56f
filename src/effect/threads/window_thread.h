// The effect's window-thread service: a hidden message-only window made on the
// thread that calls `init` (the host's window thread). Work that must happen on
// that thread (every call into the plug-in, the editor's embedding, container
// sizes, the host's editor callbacks and label texts) is queued here from any
// thread but the audio thread and runs in order when the window thread
// dispatches, or earlier when the effect runs the queue itself. A timer hook
// gives periodic window-thread work (about 30 Hz).
#pragma once

#include <windows.h>

#include <functional>

namespace pendrel {

class WindowThread {
public:
    using Task = std::function<void()>;

    // What became of work handed over from another thread.
    enum class Handed {
        done,     // it ran on the window thread and has finished
        queued,   // the window thread did not take it in time: it runs when it next dispatches
        declined, // the window thread did not take it in time and it was taken back
    };

    WindowThread() = default;
    ~WindowThread(); // stop()
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Makes the window; the calling thread becomes the window thread.
    bool start(HINSTANCE instance);
    // Ends the timer and the window. From another thread the window is ended
    // by its own thread later; tasks still queued then are dropped.
    void stop();

    bool started() const { return shared != nullptr; }
    bool isCurrent() const;
    DWORD threadId() const;
    // Whether the window thread has dispatched a message of ours since start.
    // A host whose window thread never runs a message loop (a renderer that
    // only waits for its workers) has none, and never will.
    bool hasDispatched() const;

    // Queues `task` (any thread but the audio thread; may allocate). Without a
    // window thread there is nothing to wait for: it runs at once.
    void post(Task task);
    // Window thread: runs what is queued, unless `canRun` says no now.
    void runPending();
    // Window thread: a queued task is running now (work asked for from inside
    // it must queue behind what is already waiting, to keep the order).
    bool runningTasks() const;
    bool hasQueuedTasks() const;

    // From a thread other than the window thread: runs `task` there and waits
    // for it, dispatching messages sent to the caller meanwhile (a window of
    // the caller's that the task talks to must not deadlock the two). When
    // the window thread does not start it within a short bound (it is blocked,
    // perhaps waiting for the caller), the task stays queued if `mayStayQueued`,
    // else it is taken back. Once a hand-over found the window thread stalled,
    // the next ones do not wait for it again until it has dispatched since.
    Handed hand(Task task, bool mayStayQueued);

    // While this says false (e.g. the window thread holds a lock that host
    // calls must not be made under), queued tasks stay queued.
    void setCanRun(std::function<bool()> predicate);
    // Periodic work on the window thread; an empty hook stops the timer. Never
    // returns while the previous hook is running on another thread.
    void setTimerHook(Task hook);

    struct Shared; // lives as long as the window still dispatches

private:
    Shared* shared = nullptr;
};

// Waits for `event` for at most `timeoutMs` (INFINITE: no bound), dispatching
// only messages *sent* to the calling thread meanwhile: posted ones stay queued
// for the thread's own loop. True when the event was set (or, for a mutex,
// when it is now the caller's).
bool waitDispatchingSent(HANDLE event, DWORD timeoutMs);

} // namespace pendrel
