// One scan of one module in a worker process of its own (pendrel-worker.exe
// --scan <module> --out <answer file>): started suspended, put into this
// process's job of workers (so it ends with us, however we end), then let
// run. Its owner waits for process() and then asks for the outcome, or gives
// up on it (a timeout) and ends it. One owner, one thread.
#pragma once

#include "base/kernel_handle.h"
#include "vst3/catalogue/catalogue.h"

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel::catalogue {

struct ScanOutcome {
    bool listed = false;
    std::vector<ClassInfo> classes; // when listed
    std::string reason;             // when not
};

class ScanProcess {
public:
    // False, with the reason in `failure`, when the worker could not be started.
    bool start(const std::wstring& worker, const std::wstring& module,
               const std::wstring& answerFile, std::string& failure);
    ~ScanProcess(); // ends a process still running, removes the answer file
    ScanProcess() = default;
    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;

    HANDLE process() const { return handle.get(); }
    // Once process() is signalled: what the scan gave.
    ScanOutcome outcome();
    // Ends it now (it hangs, or the listing stops) and waits a short bound.
    void kill();

private:
    KernelHandle handle;
    std::wstring answer;
};

} // namespace pendrel::catalogue
