// Dispatching what waits in the calling thread's queue, and returning. A pump
// that ran until the queue was empty would never return beside a plug-in's
// editor that invalidates itself inside its own WM_PAINT: a paint of it always
// waits. So each window is painted at most once a pump; paints come after
// every sent, posted and input message, so those have all been dispatched by
// the time a window's second paint ends it.
#pragma once

#include <windows.h>

namespace host {

void dispatchWaiting();

} // namespace host
