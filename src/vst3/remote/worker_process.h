// One worker process: started from pendrel-worker.exe, handed its end of a
// fresh channel (an inherited handle named on its command line; no other
// handle of ours is inherited), put into the job of this process's workers,
// and greeted once before it is used. Ended bounded: asked to quit, waited
// for, then terminated.
//
// The job (one per process, made with the first worker and never closed)
// kills its processes when its last handle closes: when this process ends,
// however it ends, its workers end with it, hung or not.
//
// All but start() belong to the thread that started the worker, the owner of
// its channel.
#pragma once

#include "vst3/remote/channel.h"
#include "vst3/remote/scoped_handle.h"

#include <windows.h>

#include <memory>
#include <string>

namespace pendrel::remote {

constexpr wchar_t kWorkerProgram[] = L"pendrel-worker.exe";

// pendrel-worker.exe in the folder of the module that this code is built
// into (Pendrel.ae, or a test program); empty when the system does not say.
std::wstring workerBesideThisModule();

// This process's job for its workers; null when the system made none.
HANDLE workersJob();

class WorkerProcess {
public:
    // Starts `program` and waits (the load bound: the worker's own start
    // counts as a load) for its greeting. Null, and `failure` says why, when
    // it could not be started, put into the job, or did not greet us in its
    // own name and protocol; a worker started is ended again then.
    static std::unique_ptr<WorkerProcess> start(const std::wstring& program, std::string& failure);

    ~WorkerProcess(); // end()
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    Channel& channel() { return *link; }
    HANDLE process() const { return handle.get(); }
    DWORD id() const { return processId; }
    bool ended() const;

    // Asks the worker to quit and waits for its process, each the other-call
    // bound, then terminates it. Its channel is closed after.
    void end();
    // Ends the process at once, unasked (one that hangs or misbehaves), and
    // waits a short bound for its end to be seen.
    void terminate();
    // Closes our end of the channel and leaves the process: a worker that
    // serves its channel sees it break and ends by itself.
    void closeChannel();

private:
    WorkerProcess(ScopedHandle process, DWORD id, ScopedHandle pipe);
    bool greeted(std::string& failure);

    // Set by start and read-only after; the channel belongs to its owner.
    ScopedHandle handle;
    DWORD processId;
    std::unique_ptr<Channel> link;
};

} // namespace pendrel::remote
