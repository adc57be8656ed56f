/*
 * Sleeps and serves by turns: each turn pumps the channel, runs the tending, then waits until the
 * channel, the parent process, the tending's signal, a window message or the interval wakes it.
 * The quit flag is read before the pump's result, so a quit that was asked for wins over a channel
 * that broke in the same turn.
 */
#include "serve_loop.h"

#include "vst3/remote/call_bounds.h"
#include "vst3/remote/worker_methods.h"

namespace pendrel::worker {

unsigned serveUntilEnd(remote::Channel& channel, HANDLE parent, const bool& quitAsked,
                       const Tending& tending) {
    for (;;) {
        const bool open = channel.pump();
        if (quitAsked) {
            // The answer to the quit leaves before the process does.
            channel.flush(remote::callBoundMs(remote::CallKind::other));
            return remote::kWorkerExitAsked;
        }
        if (!open) {
            return remote::kWorkerExitChannelBroken;
        }
        if (tending.tend) {
            tending.tend();
        }
        HANDLE handles[3] = {channel.arrivals(), parent, tending.signal};
        DWORD count = 1;
        // MAXDWORD stands for no parent to watch. Indices depend on what is present: without a
        // parent the signal takes index 1 and count ends at 2.
        DWORD parentAt = MAXDWORD;
        if (parent != nullptr) {
            parentAt = count;
            handles[count++] = parent;
        }
        if (tending.signal != nullptr) {
            handles[count++] = tending.signal;
        }
        const DWORD interval = tending.tend ? kTendIntervalMs : INFINITE;
        const DWORD result =
            MsgWaitForMultipleObjectsEx(count, handles, interval, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (parentAt != MAXDWORD && result == WAIT_OBJECT_0 + parentAt) {
            return remote::kWorkerExitChannelBroken; // Pendrel's process ended
        }
        // One past the last handle means window messages; the queue is emptied because one wake
        // can stand for several.
        if (result == WAIT_OBJECT_0 + count) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    return static_cast<unsigned>(message.wParam);
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (result == WAIT_FAILED) {
            return remote::kWorkerExitChannelBroken;
        }
    }
}

} // namespace pendrel::worker
