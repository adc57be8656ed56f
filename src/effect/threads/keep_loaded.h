// Keeping our own library mapped. A host may free Pendrel.ae as soon as its
// last release of an effect returns; work of ours that still has to run on the
// window thread then (a teardown the window thread did not take yet, queued
// calls, windows whose procedures are ours) must not find its code gone.
#pragma once

namespace pendrel {

// Pendrel.ae stays loaded until the process ends. Once is enough; any thread.
void keepLibraryLoaded();

} // namespace pendrel
