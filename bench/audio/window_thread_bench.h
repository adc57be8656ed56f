// Blocks while the window thread does the effect's work for other threads: a
// project restored on a loader thread (the window thread pumping, as a host's
// does), and an effect released by a thread the window thread waits for
// without pumping (its teardown then runs when the window thread pumps again).
#pragma once

#include <string>

namespace bench {

struct BlockTimes {
    bool ok = false;
    int blocks = 0;
    double medianNs = 0;
    double longestNs = 0;
    double spanMs = 0; // how long the work took, from the first block timed to the last
};

// Blocks of 64 samples through the effect being restored, while a loader
// thread restores `slow` (a plug-in whose initialize takes long) into it.
BlockTimes blocksDuringLoaderRestore(const std::wstring& slow);

// Blocks of 64 samples through a second effect (playing `playing`) while a
// closing thread releases an effect holding `released` and the window thread
// first waits for that thread, then pumps until the teardown has run.
BlockTimes blocksDuringBlockedRelease(const std::wstring& released, const std::wstring& playing);

} // namespace bench
