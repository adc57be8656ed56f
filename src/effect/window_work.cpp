// Getting work to the window thread: window work runs there (at once when we
// are on it), host callbacks too but never while this thread holds stateLock.
#include "effect/pendrel_plugin.h"

#include "effect/keep_alive.h"

namespace pendrel {

void PendrelPlugin::windowWork(WindowThread::Task task) {
    if (!windowThread.started() || windowThread.isCurrent()) {
        task();
        return;
    }
    if (dying.load()) {
        return; // nothing may hold us any more; the last release does the panel's work
    }
    windowThread.post([alive = KeepAlive(*this), task = std::move(task)] { task(); });
}

void PendrelPlugin::hostCall(WindowThread::Task task) {
    if (!windowThread.started() || (windowThread.isCurrent() && !stateLock.heldByCurrentThread())) {
        // Earlier calls that had to wait go first.
        windowThread.runPending();
        task();
        return;
    }
    if (dying.load()) {
        return;
    }
    windowThread.post([alive = KeepAlive(*this), task = std::move(task)] { task(); });
}

void PendrelPlugin::askHostForSize(int width, int height) {
    hostCall([this, width, height] {
        if (editorHost != nullptr) {
            editorHost->resizeEditor(0, width, height);
        }
    });
}

void PendrelPlugin::notifyHost() {
    hostCall([this] {
        if (editorHost != nullptr) {
            editorHost->notifyChanged();
        }
    });
}

} // namespace pendrel
