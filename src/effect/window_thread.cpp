#include "effect/window_thread.h"

#include "vst3/critical_section.h"

#include <deque>
#include <utility>

namespace pendrel {

namespace {
const wchar_t kServiceClass[] = L"PENDREL_WINDOW_THREAD";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kRunOne = WM_APP + 2; // wParam: a Task* to run now
constexpr UINT kStop = WM_APP + 3;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 33;

LRESULT CALLBACK serviceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace

// Everything the window procedure needs. Freed when the window is gone and no
// dispatch of ours is under way on its thread any more.
struct WindowThread::Shared {
    Shared() {
        InitializeCriticalSection(&queueGuard);
        InitializeCriticalSection(&hookGuard);
    }
    ~Shared() {
        DeleteCriticalSection(&queueGuard);
        DeleteCriticalSection(&hookGuard);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    HWND window = nullptr;
    DWORD threadId = 0;

    CRITICAL_SECTION queueGuard; // guards the four below; never held while a task runs
                                 // (canRun is asked under it: it must take no lock)
    std::deque<Task> queue;
    bool messagePosted = false;
    std::function<bool()> canRun;
    bool running = false; // runPending is under way (re-entered from a task: not again)

    CRITICAL_SECTION hookGuard; // held while the hook runs; guards hook
    Task hook;

    int dispatchDepth = 0; // window thread only
    bool windowGone = false;

    void runPending() {
        {
            // The predicate is asked under the guard: stop() clears it there,
            // so it is never asked once its owner is going.
            ScopedLock guard(queueGuard);
            if (running || (canRun && !canRun())) {
                return; // whoever said no runs the queue later
            }
            running = true;
        }
        for (;;) {
            Task task;
            {
                ScopedLock guard(queueGuard);
                if (queue.empty()) {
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
        if (hook) {
            hook();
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
    LRESULT result = 0;
    ++shared->dispatchDepth;
    switch (message) {
    case kRunTasks:
        shared->runPending();
        break;
    case kRunOne:
        try {
            (*reinterpret_cast<const WindowThread::Task*>(wParam))();
            result = 1;
        } catch (...) {
            result = 0;
        }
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
    if (--shared->dispatchDepth == 0 && shared->windowGone) {
        delete shared;
    }
    return result;
}
} // namespace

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
    {
        ScopedLock guard(leaving->queueGuard);
        leaving->canRun = nullptr;
    }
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

void WindowThread::post(Task task) {
    if (shared == nullptr) {
        task();
        return;
    }
    bool postMessage = false;
    {
        ScopedLock guard(shared->queueGuard);
        shared->queue.push_back(std::move(task));
        postMessage = !shared->messagePosted;
        shared->messagePosted = true;
    }
    if (postMessage) {
        PostMessageW(shared->window, kRunTasks, 0, 0);
    }
}

void WindowThread::runPending() {
    if (isCurrent()) {
        shared->runPending();
    }
}

bool WindowThread::runAndWait(const Task& task, unsigned timeoutMs) {
    if (shared == nullptr || isCurrent()) {
        task();
        return true;
    }
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(shared->window, kRunOne, reinterpret_cast<WPARAM>(&task), 0,
                               SMTO_NORMAL, timeoutMs, &answer) != 0 &&
           answer == 1;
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
