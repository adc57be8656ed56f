// A stand-in for a host process, for the test of the workers' job: starts a
// worker, hangs it (so only its job can end it), prints "worker <id>" and
// waits to be killed (ending by itself after a minute, or when the test that
// started it ends: `job_helper <test process id>`). Run without an argument,
// it ends at once: a program that is no worker.
#include "vst3/remote/worker_methods.h"
#include "vst3/remote/worker_process.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    using namespace pendrel::remote;
    if (argc != 2) {
        return 0;
    }
    const DWORD testProcess = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    HANDLE test = OpenProcess(SYNCHRONIZE, FALSE, testProcess);
    std::string failure;
    std::unique_ptr<WorkerProcess> worker = WorkerProcess::start(workerBesideThisModule(), failure);
    if (!worker) {
        std::printf("failed %s\n", failure.c_str());
        std::fflush(stdout);
        return 1;
    }
    const Answer hang =
        worker->channel().call(Request{kWorkerObject, worker_method::kHang, {}}, 200);
    std::printf("worker %lu %s\n", static_cast<unsigned long>(worker->id()), hang.text());
    std::fflush(stdout);
    WaitForSingleObject(test != nullptr ? test : GetCurrentProcess(), 60000);
    // Not killed after all: its worker goes with this process anyway.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
