// The worker's main loop: the window thread of the plug-in it hosts. It
// dispatches the thread's messages as a host's loop does and serves the
// channel whenever something arrives, until it is asked to end, the channel
// breaks or Pendrel's process ends.
#pragma once

#include "vst3/remote/channel.h"

#include <windows.h>

namespace pendrel::worker {

// Returns the process's exit code. `quitAsked` is set by the request that
// asks the worker to end, once answered.
unsigned serveUntilEnd(remote::Channel& channel, HANDLE parent, const bool& quitAsked);

} // namespace pendrel::worker
