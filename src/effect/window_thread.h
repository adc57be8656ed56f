// The effect's window-thread service: a hidden message-only window made on the
// thread that calls `init` (the host's window thread). Work that must happen on
// that thread (the editor's embedding, container sizes, the host's editor
// callbacks and label texts) is queued here from any thread but the audio
// thread and runs in order when the window thread dispatches, or earlier when
// the effect runs the queue itself. A timer hook gives periodic window-thread
// work (about 30 Hz).
#pragma once

#include <windows.h>

#include <functional>

namespace pendrel {

class WindowThread {
public:
    using Task = std::function<void()>;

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

    // Queues `task` (any thread but the audio thread; may allocate). Without a
    // window thread there is nothing to wait for: it runs at once.
    void post(Task task);
    // Window thread: runs what is queued, unless `canRun` says no now.
    void runPending();
    // Runs `task` on the window thread and waits for it, dispatching messages
    // sent to the caller meanwhile; false when it could not run in `timeoutMs`.
    bool runAndWait(const Task& task, unsigned timeoutMs);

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

} // namespace pendrel
