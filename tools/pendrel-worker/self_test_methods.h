// The worker's own object: its greeting and its end, and the self-test
// methods (vst3/remote/worker_methods.h) that make it behave as a plug-in's
// faults would make it behave, for the tests of the channel.
#pragma once

#include "vst3/remote/channel.h"

#include <windows.h>

namespace pendrel::worker {

class SelfTestMethods {
public:
    // Borrows the channel and its pipe (to write garbage straight into it);
    // both live as long as this.
    SelfTestMethods(remote::Channel& served, HANDLE servedPipe)
        : channel(served), pipe(servedPipe) {}

    remote::Reply serve(const remote::Request& request);
    const bool& quitAsked() const { return quit; }

private:
    remote::Reply callBack(remote::WireReader& reader);
    remote::Reply garbage();

    remote::Channel& channel;
    HANDLE pipe;
    bool quit = false;
};

} // namespace pendrel::worker
