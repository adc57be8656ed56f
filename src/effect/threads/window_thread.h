// The effect's window-thread service: a hidden message-only window made on the
// thread that calls `init` (the host's window thread). Work that must happen on
// that thread (every call into the plug-in, the editor's embedding, container
// sizes, the host's editor callbacks and label texts) is queued here from any
// thread but the audio thread and runs in order when the window thread
// dispatches, or earlier when the effect runs the queue itself. A timer hook
// gives periodic window-thread work (about 30 Hz), driven by posted messages:
// a plug-in's editor that repaints inside its own drawing keeps WM_PAINT
// coming for ever, and with it every WM_TIMER of the thread waits for ever.
//
// A window thread that has not dispatched yet is only late, not loopless: a
// host's main thread is often busy (opening a project) for a while after
// init. Only one that leaves work waiting for seconds without ever having
// dispatched a message of ours, or whose thread has ended, counts as one
// without a loop (hasNoLoop): then the thread that enters next runs the queue
// in its place.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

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
    // What a hand-over does when the window thread does not take the work in time.
    enum class Untaken {
        stays,       // the work stays queued (the window thread has no loop: taken back)
        takenBack,   // the work is taken back
        waitForLoop, // a window thread that never dispatched yet is waited for until it
                     // shows it has no loop (then taken back); one that did: stays
    };

    // How long work may wait for a window thread that has never dispatched a
    // message of ours before it counts as one without a loop: as long as the
    // system lets a window thread ignore its messages before it calls it "not
    // responding". A busy host comes round well before; a loop that never
    // comes is not waited for much longer.
    static constexpr DWORD kNoLoopBoundMs = 5000;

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
    bool hasDispatched() const;
    // Whether the window thread has shown that it runs no loop: it has never
    // dispatched a message of ours while work waited for it kNoLoopBoundMs
    // (a renderer that only waits for its workers), or its thread has ended.
    // Then calls run where they are made, as its stand-in. Once it dispatches,
    // it has a loop after all.
    bool hasNoLoop() const;

    // Queues `task` (any thread but the audio thread; may allocate). Without a
    // window thread there is nothing to wait for: it runs at once. The task
    // stays queued even when the window thread cannot be told (its message
    // queue refused the message, or its thread ended): the next post tells it
    // again, and a stand-in runs the queue of one that has ended.
    void post(Task task);
    // The window thread, or the stand-in of one without a loop: runs what is
    // queued, unless `canRun` says no now.
    void runPending();
    // Window thread: a queued task is running now (work asked for from inside
    // it must queue behind what is already waiting, to keep the order).
    bool runningTasks() const;
    bool hasQueuedTasks() const;

    // From a thread other than the window thread: runs `task` there and waits
    // for it, dispatching messages sent to the caller meanwhile (a window of
    // the caller's that the task talks to must not deadlock the two). When
    // the window thread does not start it within a short bound (it is blocked,
    // perhaps waiting for the caller), `untaken` says what becomes of it. Once
    // a hand-over found the window thread stalled, the next ones do not wait
    // for it again until it has dispatched since.
    Handed hand(Task task, Untaken untaken);

    // While this says false (e.g. the window thread holds a lock that host
    // calls must not be made under), queued tasks stay queued.
    void setCanRun(std::function<bool()> predicate);
    // Called (on the posting thread, no lock held) when work could not be
    // posted to the window thread: once, until a post gets through again.
    void setUnreachableHook(Task hook);
    // Periodic work on the window thread, about every 33 ms while it
    // dispatches, whatever paints wait (ticks are posted, one at a time, the
    // next only after the last has run); an empty hook stops the ticks (any
    // thread). Never returns while the previous hook is running on another
    // thread.
    void setTimerHook(Task hook);

    struct Shared; // lives while the window does, and while any hand-over uses it

private:
    std::shared_ptr<Shared> shared;
};

// Waits for `event` for at most `timeoutMs` (INFINITE: no bound), dispatching
// only messages *sent* to the calling thread meanwhile: posted ones stay queued
// for the thread's own loop. True when the event was set (or, for a mutex,
// when it is now the caller's).
bool waitDispatchingSent(HANDLE event, DWORD timeoutMs);

} // namespace pendrel
