// The worker's main loop: the window thread of the plug-in it hosts. It
// dispatches the thread's messages as a host's loop does and serves the
// channel whenever something arrives, until it is asked to end, the channel
// breaks or Pendrel's process ends.
#pragma once

#include "vst3/remote/channel.h"

#include <windows.h>

#include <functional>

namespace pendrel::worker {

// What else the loop looks after: `signal` (null: none) is waited on beside
// the channel, and `tend` runs when it is set and at least every
// kTendIntervalMs (the plug-in's edits and restart requests, made on its own
// threads, reach Pendrel from there).
struct Tending {
    HANDLE signal = nullptr;
    std::function<void()> tend;
};
constexpr DWORD kTendIntervalMs = 30;

// Returns the process's exit code. `quitAsked` is set by the request that
// asks the worker to end, once answered.
unsigned serveUntilEnd(remote::Channel& channel, HANDLE parent, const bool& quitAsked,
                       const Tending& tending = Tending{});

} // namespace pendrel::worker
