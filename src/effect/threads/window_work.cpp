// Getting work to the window thread: window work runs there (at once when we
// are on it), host callbacks too but never while this thread holds stateLock,
// and always in the order they were made.
#include "effect/pendrel_plugin.h"

#include "effect/editor/panel_geometry.h"
#include "effect/threads/keep_alive.h"

namespace pendrel {

void PendrelPlugin::windowWork(WindowThread::Task task) {
    if (!windowThread.started() || windowThread.isCurrent()) {
        task();
        return;
    }
    queueOnWindowThread(std::move(task));
}

void PendrelPlugin::queueOnWindowThread(WindowThread::Task task) {
    if (dying.load()) {
        return; // nothing may hold us any more; the last release does the panel's work
    }
    if (!windowThread.hasDispatched()) {
        // A window thread that has never run a loop may never run one: what
        // waits for it must not keep the effect alive for ever. Dropped when
        // the effect ends.
        windowThread.post(std::move(task));
        return;
    }
    windowThread.post([alive = KeepAlive(*this), task = std::move(task)] { task(); });
}

void PendrelPlugin::hostCall(WindowThread::Task task) {
    if (!windowThread.started()) {
        task();
        return;
    }
    // At once only between our entries and tasks on the window thread, with
    // earlier calls that had to wait first. Inside one, it queues behind what
    // waits already, and the end of the entry (or the running queue) makes it.
    if (windowThread.isCurrent()) {
        windowRole.check("a host call");
        if (!stateLock.heldByCurrentThread() && panel.entryDepth == 0 &&
            !windowThread.runningTasks()) {
            windowThread.runPending();
            task();
            return;
        }
    }
    queueOnWindowThread(std::move(task));
}

void PendrelPlugin::askHostForSize(int width, int height) {
    hostCall([this, width, height] {
        if (editorHost) {
            editorHost->resizeEditor(0, hostWidthFor(width), height);
        }
    });
}

void PendrelPlugin::notifyHost() {
    hostCall([this] {
        if (editorHost) {
            editorHost->notifyChanged();
        }
    });
}

} // namespace pendrel
