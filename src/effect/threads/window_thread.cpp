#include "effect/threads/window_thread.h"

#include "base/critical_section.h"
#include "base/foreign_unwind.h"
#include "base/posted_timer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

namespace pendrel {

namespace {
const wchar_t kServiceClass[] = L"PENDREL_WINDOW_THREAD";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kTick = WM_APP + 2;
constexpr UINT kStop = WM_APP + 3;
constexpr DWORD kTickMs = 33;
// How long a hand-over waits for the window thread to take the work: long
// enough for a busy loop to come round, short enough that a host whose window
// thread waits for the caller is not held up noticeably.
constexpr DWORD kTakeBoundMs = 250;
constexpr std::uint64_t kNeverStalled = ~std::uint64_t{0};

LRESULT CALLBACK serviceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT dispatch(WindowThread::Shared& record, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam);

// Work handed over by another thread, which waits for it. Whoever moves it out
// of `waiting` first owns it: the window thread runs it, or the caller takes it
// back.
struct HandedJob {
    enum Stage { waiting, taken, withdrawn };

    explicit HandedJob(WindowThread::Task task)
        : work(std::move(task)), finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HandedJob() {
        if (finished != nullptr) {
            CloseHandle(finished);
        }
    }
    HandedJob(const HandedJob&) = delete;
    HandedJob& operator=(const HandedJob&) = delete;

    void run() {
        int expected = waiting;
        if (!stage.compare_exchange_strong(expected, taken)) {
            return;
        }
        try {
            work();
        } catch (...) {
            // Out of memory inside the work: it ends here, the caller goes on.
        }
        // Its captures go on this thread, before the caller is let go.
        work = nullptr;
        SetEvent(finished);
    }
    bool withdraw() {
        int expected = waiting;
        return stage.compare_exchange_strong(expected, withdrawn);
    }

    WindowThread::Task work; // touched only by the owner (see run / withdraw)
    std::atomic<int> stage{waiting};
    HANDLE finished;
};

ULONGLONG nowMs() {
    const ULONGLONG now = GetTickCount64();
    return now != 0 ? now : 1; // 0 stands for "nothing waits"
}
} // namespace

// Everything the window procedure and the hand-overs need. Shared by the
// owner, the window (until it is destroyed) and every hand-over and run under
// way: a thread that waited for the window thread may find the owner gone
// when it wakes, never this.
struct WindowThread::Shared : std::enable_shared_from_this<WindowThread::Shared> {
    Shared() = default;
    ~Shared() {
        if (thread != nullptr) {
            CloseHandle(thread);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    HWND window = nullptr;
    DWORD threadId = 0;
    HANDLE thread = nullptr; // the window thread, to tell when it has ended

    CriticalSection queueGuard; // never held while a task or a hook runs (canRun is
                                // asked under it: it must take no lock)
    std::deque<Task> queue PENDREL_GUARDED_BY(queueGuard);
    bool messagePosted PENDREL_GUARDED_BY(queueGuard) = false;
    std::function<bool()> canRun PENDREL_GUARDED_BY(queueGuard);
    Task unreachableHook PENDREL_GUARDED_BY(queueGuard);
    // runPending is under way (re-entered from a task: not again)
    bool running PENDREL_GUARDED_BY(queueGuard) = false;
    // the owner has gone: nothing queued runs any more
    bool stopped PENDREL_GUARDED_BY(queueGuard) = false;
    // the window's own reference on this record, given back when it is destroyed
    std::shared_ptr<Shared> windowHold PENDREL_GUARDED_BY(queueGuard);

    CriticalSection hookGuard; // held while the hook runs; guards hook
    Task hook PENDREL_GUARDED_BY(hookGuard);
    // Posts kTick while there is a hook: a plug-in's editor that paints for
    // ever starves WM_TIMER, never a posted message. Started and stopped under
    // hookGuard (the ticker's own guard makes that safe from any thread).
    PostedTimer ticker;

    std::atomic<std::uint64_t> dispatched{0};            // messages our window procedure got
    std::atomic<std::uint64_t> stalledAt{kNeverStalled}; // `dispatched` when a hand-over timed out
    // Since when queued work has waited without the window thread taking any
    // (nowMs(); 0 while nothing waits), and whether that already showed it
    // has no loop.
    std::atomic<ULONGLONG> waitingSince{0};
    std::atomic<bool> noLoop{false};
    std::atomic<bool> ended{false};       // the window thread has ended
    std::atomic<bool> unreachable{false}; // a post did not get through and it was said

    bool noLoopShown() {
        if (ended.load()) {
            return true;
        }
        if (dispatched.load(std::memory_order_relaxed) > 0) {
            return false; // it has a loop, whatever we concluded before
        }
        if (noLoop.load()) {
            return true;
        }
        const ULONGLONG since = waitingSince.load();
        if (since != 0 && nowMs() - since >= kNoLoopBoundMs) {
            noLoop.store(true);
            return true;
        }
        return false;
    }
    // Milliseconds until the work waiting now shows a loop that never came.
    DWORD untilNoLoopShown() {
        const ULONGLONG since = waitingSince.load();
        const ULONGLONG waited = since != 0 ? nowMs() - since : 0;
        return waited >= kNoLoopBoundMs ? 1 : static_cast<DWORD>(kNoLoopBoundMs - waited);
    }

    // Whether the window thread has ended (its windows went with it): nothing
    // posted to it will ever run there.
    bool threadEnded() {
        if (!ended.load() && thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
            ended.store(true);
        }
        return ended.load();
    }

    void post(Task task) {
        bool tell = false;
        {
            ScopedLock guard(queueGuard);
            if (stopped) {
                return;
            }
            if (queue.empty() && waitingSince.load() == 0) {
                waitingSince.store(nowMs());
            }
            queue.push_back(std::move(task));
            tell = !messagePosted;
            messagePosted = true;
        }
        if (tell) {
            told(PostMessageW(window, kRunTasks, 0, 0) != FALSE);
        }
    }
    void told(bool reached) {
        if (reached) {
            unreachable.store(false);
            return;
        }
        {
            // The work stays queued; the next post tells the window thread again.
            ScopedLock guard(queueGuard);
            messagePosted = false;
        }
        threadEnded();
        sayUnreachable();
    }
    void sayUnreachable() {
        if (unreachable.exchange(true)) {
            return; // said once, until a post gets through again
        }
        Task said;
        {
            ScopedLock guard(queueGuard);
            said = unreachableHook;
        }
        if (said) {
            said();
        }
    }

    void runPending(bool onWindowThread) {
        {
            // The predicate is asked under the guard: stop() clears it there,
            // so it is never asked once its owner is going.
            ScopedLock guard(queueGuard);
            if (running || stopped || (canRun && !canRun())) {
                return; // whoever said no runs the queue later
            }
            running = true;
        }
        for (;;) {
            Task task;
            {
                ScopedLock guard(queueGuard);
                // A task that ended its owner ends the run.
                if (queue.empty() || stopped) {
                    messagePosted = false;
                    running = false;
                    if (queue.empty()) {
                        waitingSince.store(0);
                    }
                    return;
                }
                task = std::move(queue.front());
                queue.pop_front();
                if (onWindowThread) {
                    // It takes work: what still waits, waits from now.
                    waitingSince.store(queue.empty() ? 0 : nowMs());
                }
            }
            undoOnForeignUnwind(
                [&] {
                    try {
                        task();
                    } catch (...) {
                        // A task that ran out of memory is lost; the queue goes on.
                    }
                },
                [&]() noexcept { runUnwound(); });
            // The task's captures (a reference on its owner among them) go
            // here, before the next one runs.
            task = nullptr;
        }
    }

    // A task that a handler of the host's unwound (a fault in the host's own
    // code, called from the task): the run is over, and what still waits runs
    // at the next message, as if the run had ended.
    void runUnwound() noexcept {
        bool waiting = false;
        {
            ScopedLock guard(queueGuard);
            running = false;
            messagePosted = !queue.empty();
            waiting = messagePosted;
        }
        if (waiting) {
            PostMessageW(window, kRunTasks, 0, 0);
        }
    }

    void tick() {
        {
            ScopedLock guard(hookGuard);
            // A copy: the hook may end its owner, and with it the hook, as it runs.
            const Task current = hook;
            if (current) {
                undoOnForeignUnwind([&] { current(); },
                                    [&]() noexcept {
                                        leaveUnwound(hookGuard);
                                        ticker.taken();
                                    });
            }
        }
        // Only now may the next tick be posted: one nested loop of the hook's
        // (a plug-in's dialog) gets no second tick on top of this one.
        ticker.taken();
    }
    // The hold a scope took, which an unwind of another runtime's passed
    // without running its destructor.
    static void leaveUnwound(CriticalSection& held) noexcept PENDREL_NO_THREAD_SAFETY_ANALYSIS {
        held.leave();
    }

    void letWindowGo() {
        std::shared_ptr<Shared> last; // given back once the guard is left
        ScopedLock guard(queueGuard);
        last = std::move(windowHold);
    }
};

namespace {
LRESULT CALLBACK serviceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* raw = reinterpret_cast<WindowThread::Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (raw == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The window holds the record until it is destroyed; this dispatch holds
    // it until it ends, whatever the message ends.
    std::shared_ptr<WindowThread::Shared> shared = raw->shared_from_this();
    shared->dispatched.fetch_add(1, std::memory_order_relaxed);
    LRESULT result = 0;
    // A handler of the host's that unwinds this dispatch (a fault in the
    // host's own code, called from a task) leaves the record's hold with us.
    undoOnForeignUnwind([&] { result = dispatch(*shared, window, message, wParam, lParam); },
                        [&]() noexcept { shared.reset(); });
    return result;
}

LRESULT dispatch(WindowThread::Shared& record, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam) {
    auto* const shared = &record;
    LRESULT result = 0;
    switch (message) {
    case kRunTasks:
        shared->runPending(true);
        break;
    case kTick:
        shared->tick();
        break;
    case kStop:
        DestroyWindow(window);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        shared->letWindowGo();
        break;
    default:
        result = DefWindowProcW(window, message, wParam, lParam);
        break;
    }
    return result;
}
} // namespace

bool waitDispatchingSent(HANDLE event, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            remaining = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
        }
        const DWORD result = MsgWaitForMultipleObjects(1, &event, FALSE, remaining, QS_SENDMESSAGE);
        // A mutex whose owner ended without leaving it is ours all the same.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) {
            return true;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (result == WAIT_TIMEOUT) {
            return false;
        }
        // No message queue to watch (should not happen): wait plainly.
        const DWORD plain = WaitForSingleObject(event, remaining);
        return plain == WAIT_OBJECT_0 || plain == WAIT_ABANDONED;
    }
}

WindowThread::~WindowThread() {
    stop();
}

bool WindowThread::start(HINSTANCE instance) {
    if (shared != nullptr) {
        return true;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = serviceProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kServiceClass;
    RegisterClassW(&windowClass); // one registered by an earlier effect serves as well

    HWND window = CreateWindowExW(0, kServiceClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        return false;
    }
    auto fresh = std::make_shared<Shared>();
    fresh->window = window;
    fresh->threadId = GetCurrentThreadId();
    fresh->thread = OpenThread(SYNCHRONIZE, FALSE, fresh->threadId);
    {
        ScopedLock guard(fresh->queueGuard);
        fresh->windowHold = fresh;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fresh.get()));
    shared = std::move(fresh);
    return true;
}

void WindowThread::stop() {
    if (shared == nullptr) {
        return;
    }
    setTimerHook(nullptr);
    const std::shared_ptr<Shared> leaving = std::move(shared);
    std::deque<Task> dropped;
    {
        ScopedLock guard(leaving->queueGuard);
        leaving->canRun = nullptr;
        leaving->unreachableHook = nullptr;
        leaving->stopped = true;
        dropped.swap(leaving->queue);
    }
    // What was still queued belongs to the owner that is going: never run.
    dropped.clear();
    if (GetCurrentThreadId() == leaving->threadId) {
        DestroyWindow(leaving->window);
    } else if (!PostMessageW(leaving->window, kStop, 0, 0)) {
        // The window went with its thread: nothing dispatches any more.
        leaving->letWindowGo();
    }
}

bool WindowThread::isCurrent() const {
    return shared != nullptr && GetCurrentThreadId() == shared->threadId;
}

DWORD WindowThread::threadId() const {
    return shared != nullptr ? shared->threadId : 0;
}

bool WindowThread::hasDispatched() const {
    return shared != nullptr && shared->dispatched.load(std::memory_order_relaxed) > 0;
}

bool WindowThread::hasNoLoop() const {
    return shared != nullptr && shared->noLoopShown();
}

void WindowThread::post(Task task) {
    if (shared == nullptr) {
        task();
        return;
    }
    // A copy: once the work is queued, the window thread may end our owner.
    const std::shared_ptr<Shared> record = shared;
    record->post(std::move(task));
}

void WindowThread::runPending() {
    // A task may end the window (and with it the owner of this object): the
    // record stays until this run is over.
    const std::shared_ptr<Shared> record = shared;
    if (record == nullptr) {
        return;
    }
    const bool onWindowThread = GetCurrentThreadId() == record->threadId;
    if (!onWindowThread && !record->noLoopShown()) {
        return; // the window thread's own, or of one that showed it has no loop
    }
    record->runPending(onWindowThread);
}

bool WindowThread::runningTasks() const {
    if (!isCurrent()) {
        return false;
    }
    ScopedLock guard(shared->queueGuard);
    return shared->running;
}

bool WindowThread::hasQueuedTasks() const {
    if (shared == nullptr) {
        return false;
    }
    ScopedLock guard(shared->queueGuard);
    return shared->running || !shared->queue.empty();
}

WindowThread::Handed WindowThread::hand(Task task, Untaken untaken) {
    // Only this copy is touched once the work is queued: the window thread may
    // run work queued before it that ends our owner, and this object with it.
    const std::shared_ptr<Shared> record = shared;
    if (record == nullptr || GetCurrentThreadId() == record->threadId) {
        task();
        return Handed::done;
    }
    auto job = std::make_shared<HandedJob>(std::move(task));
    // A window thread that did not take the last hand-over and has not
    // dispatched since is still held up: no point waiting for it again.
    const bool stalled = record->dispatched.load() == record->stalledAt.load();
    record->post([job] { job->run(); });
    if (!record->ended.load() && waitDispatchingSent(job->finished, stalled ? 0 : kTakeBoundMs)) {
        return Handed::done;
    }
    if (untaken == Untaken::waitForLoop) {
        // Until it comes, or shows it never will.
        while (record->dispatched.load() == 0 && !record->noLoopShown()) {
            if (waitDispatchingSent(job->finished, record->untilNoLoopShown())) {
                return Handed::done;
            }
            record->threadEnded();
        }
    }
    if (job->stage.load() == HandedJob::waiting) {
        record->stalledAt.store(record->dispatched.load());
        if (record->threadEnded()) {
            record->sayUnreachable();
        }
        if (untaken != Untaken::takenBack && !record->noLoopShown()) {
            return Handed::queued;
        }
        if (job->withdraw()) {
            job->work = nullptr; // its captures go here, while the caller still holds its own
            return Handed::declined;
        }
    }
    // Taken: the window thread is at it now, and never waits for us inside
    // it but by sending, which we dispatch.
    waitDispatchingSent(job->finished, INFINITE);
    return Handed::done;
}

void WindowThread::setCanRun(std::function<bool()> predicate) {
    if (shared == nullptr) {
        return;
    }
    ScopedLock guard(shared->queueGuard);
    shared->canRun = std::move(predicate);
}

void WindowThread::setUnreachableHook(Task hook) {
    if (shared == nullptr) {
        return;
    }
    ScopedLock guard(shared->queueGuard);
    shared->unreachableHook = std::move(hook);
}

void WindowThread::setTimerHook(Task hook) {
    if (shared == nullptr) {
        return;
    }
    const bool running = static_cast<bool>(hook);
    ScopedLock guard(shared->hookGuard);
    shared->hook = std::move(hook);
    // The ticks come from the pool's threads, so any thread may start and
    // stop them. One posted before a stop finds no hook.
    if (!running) {
        shared->ticker.stop();
    } else if (!shared->ticker.running()) {
        shared->ticker.start(shared->window, kTick, kTickMs);
    }
}

} // namespace pendrel
