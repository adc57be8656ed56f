#include "effect/threads/window_thread.h"

#include "base/critical_section.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace pendrel {

namespace {
const wchar_t kServiceClass[] = L"PENDREL_WINDOW_THREAD";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kStop = WM_APP + 3;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 33;
// How long a hand-over waits for the window thread to take the work: long
// enough for a busy loop to come round, short enough that a host whose window
// thread waits for the caller is not held up noticeably.
constexpr DWORD kTakeBoundMs = 250;
constexpr std::uint64_t kNeverStalled = ~std::uint64_t{0};

LRESULT CALLBACK serviceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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
} // namespace

// Everything the window procedure needs. Freed when the window is gone and no
// dispatch of ours is under way on its thread any more.
struct WindowThread::Shared {
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    HWND window = nullptr;
    DWORD threadId = 0;

    CriticalSection queueGuard; // guards the five below; never held while a task runs
                                // (canRun is asked under it: it must take no lock)
    std::deque<Task> queue PENDREL_GUARDED_BY(queueGuard);
    bool messagePosted PENDREL_GUARDED_BY(queueGuard) = false;
    std::function<bool()> canRun PENDREL_GUARDED_BY(queueGuard);
    // runPending is under way (re-entered from a task: not again)
    bool running PENDREL_GUARDED_BY(queueGuard) = false;
    // the owner has gone: nothing queued runs any more
    bool stopped PENDREL_GUARDED_BY(queueGuard) = false;

    CriticalSection hookGuard; // held while the hook runs; guards hook
    Task hook PENDREL_GUARDED_BY(hookGuard);

    std::atomic<std::uint64_t> dispatched{0};            // messages our window procedure got
    std::atomic<std::uint64_t> stalledAt{kNeverStalled}; // `dispatched` when a hand-over timed out

    int dispatchDepth = 0;   // window thread only
    bool windowGone = false; // window thread only

    // A dispatch of ours is under way: the record stays until the last one ends.
    void enterDispatch() { ++dispatchDepth; }
    void leaveDispatch() {
        if (--dispatchDepth == 0 && windowGone) {
            delete this;
        }
    }

    void runPending() {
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
                // A task that ended its owner (and the window) ends the run.
                if (queue.empty() || stopped || windowGone) {
                    messagePosted = false;
                    running = false;
                    return;
                }
                task = std::move(queue.front());
                queue.pop_front();
            }
            try {
                task();
            } catch (...) {
                // A task that ran out of memory is lost; the queue goes on.
            }
            // The task's captures (a reference on its owner among them) go
            // here, before the next one runs.
            task = nullptr;
        }
    }

    void tick() {
        ScopedLock guard(hookGuard);
        // A copy: the hook may end its owner, and with it the hook, as it runs.
        const Task current = hook;
        if (current) {
            current();
        }
    }
};

namespace {
LRESULT CALLBACK serviceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* shared =
        reinterpret_cast<WindowThread::Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shared == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    shared->dispatched.fetch_add(1, std::memory_order_relaxed);
    LRESULT result = 0;
    shared->enterDispatch();
    switch (message) {
    case kRunTasks:
        shared->runPending();
        break;
    case WM_TIMER:
        if (wParam == kTimerId) {
            shared->tick();
        }
        break;
    case kStop:
        DestroyWindow(window);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        shared->windowGone = true;
        break;
    default:
        result = DefWindowProcW(window, message, wParam, lParam);
        break;
    }
    shared->leaveDispatch();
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
    auto* fresh = new Shared();
    fresh->window = window;
    fresh->threadId = GetCurrentThreadId();
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fresh));
    shared = fresh;
    return true;
}

void WindowThread::stop() {
    if (shared == nullptr) {
        return;
    }
    setTimerHook(nullptr);
    Shared* leaving = shared;
    shared = nullptr;
    std::deque<Task> dropped;
    {
        ScopedLock guard(leaving->queueGuard);
        leaving->canRun = nullptr;
        leaving->stopped = true;
        dropped.swap(leaving->queue);
    }
    // What was still queued belongs to the owner that is going: never run.
    dropped.clear();
    if (GetCurrentThreadId() == leaving->threadId) {
        DestroyWindow(leaving->window); // frees `leaving` now or when our dispatch ends
    } else if (!PostMessageW(leaving->window, kStop, 0, 0)) {
        // The window went with its thread: nothing dispatches any more.
        delete leaving;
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

void WindowThread::post(Task task) {
    if (shared == nullptr) {
        task();
        return;
    }
    bool postMessage = false;
    {
        ScopedLock guard(shared->queueGuard);
        if (shared->stopped) {
            return;
        }
        shared->queue.push_back(std::move(task));
        postMessage = !shared->messagePosted;
        shared->messagePosted = true;
    }
    if (postMessage) {
        PostMessageW(shared->window, kRunTasks, 0, 0);
    }
}

void WindowThread::runPending() {
    if (!isCurrent()) {
        return;
    }
    // A task may end the window (and with it the owner of this object): the
    // shared record stays until this run is over.
    Shared* current = shared;
    current->enterDispatch();
    current->runPending();
    current->leaveDispatch();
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

WindowThread::Handed WindowThread::hand(Task task, bool mayStayQueued) {
    if (shared == nullptr || isCurrent()) {
        task();
        return Handed::done;
    }
    auto job = std::make_shared<HandedJob>(std::move(task));
    // A window thread that did not take the last hand-over and has not
    // dispatched since is still held up: no point waiting for it again.
    const bool stalled = shared->dispatched.load() == shared->stalledAt.load();
    post([job] { job->run(); });
    if (waitDispatchingSent(job->finished, stalled ? 0 : kTakeBoundMs)) {
        return Handed::done;
    }
    if (job->stage.load() == HandedJob::waiting) {
        shared->stalledAt.store(shared->dispatched.load());
        if (mayStayQueued) {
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

void WindowThread::setTimerHook(Task hook) {
    if (shared == nullptr) {
        return;
    }
    const bool running = static_cast<bool>(hook);
    {
        ScopedLock guard(shared->hookGuard);
        shared->hook = std::move(hook);
    }
    // A timer belongs to its window's thread; from elsewhere an empty hook
    // leaves it ticking idly until the window goes.
    if (isCurrent()) {
        if (running) {
            SetTimer(shared->window, kTimerId, kTimerMs, nullptr);
        } else {
            KillTimer(shared->window, kTimerId);
        }
    }
}

} // namespace pendrel
