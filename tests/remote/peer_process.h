// A test's peer: this test program started again in a peer mode
// (audio_peer.h), in a job that ends it when the test program ends however it
// ends, and ended by its holder. Its two control events (<control>.held and
// <control>.release, manual-reset) are the test's.
#pragma once

#include "base/kernel_handle.h"
#include "vst3/remote/audio_block.h"

#include <windows.h>

#include <string>

namespace pendrel::test {

class PeerProcess {
public:
    PeerProcess(const std::string& mode, const AreaNames& names);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return static_cast<bool>(process); }
    HANDLE handle() const { return process.get(); }
    // Set by the peer when it holds a block.
    HANDLE held() const { return heldEvent.get(); }
    void release() const { SetEvent(releaseEvent.get()); }
    // Ends it from outside and waits until it has ended.
    void kill();
    // Its exit code once it ended within `ms`, else STILL_ACTIVE.
    DWORD exitCode(DWORD ms) const;

private:
    KernelHandle job;
    KernelHandle heldEvent;
    KernelHandle releaseEvent;
    KernelHandle process;
};

} // namespace pendrel::test
