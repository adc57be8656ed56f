// A handle on the worker process that the next load starts, taken before the
// plug-in can do anything there: the fixture, told so by the settings a
// worker inherits (PENDREL_FIXTURE_SETTINGS), says when its module is loaded
// in the worker and waits there until a thread of this catch has found the
// worker (a child process of ours named pendrel-worker.exe that was not there
// before) and opened it. A worker that dies at its first call can then still
// be seen to have ended, and one that runs on can be killed from outside.
#pragma once

#include "vst3/remote/worker_process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace pendrel::test {

class WorkerCatch {
public:
    WorkerCatch() {
        static std::atomic<int> made{0};
        const std::string stem =
            "pendrel.catch." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++made);
        enteredName = stem + ".entered";
        goName = stem + ".go";
        entered = CreateEventA(nullptr, TRUE, FALSE, enteredName.c_str());
        go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
        before = workers();
        catcher = std::thread([this] { catchOne(); });
    }
    ~WorkerCatch() {
        ending = true;
        SetEvent(entered); // a load that never came: the thread ends
        if (catcher.joinable()) {
            catcher.join();
        }
        CloseHandle(go);
        CloseHandle(entered);
        if (process != nullptr) {
            CloseHandle(process);
        }
    }
    WorkerCatch(const WorkerCatch&) = delete;
    WorkerCatch& operator=(const WorkerCatch&) = delete;

    // The fixture's settings that make it wait for the catch.
    std::string settings() const {
        return "module.load.enteredEvent=" + enteredName + ";module.load.waitEvent=" + goName;
    }

    // The worker's process (null: none was caught); waits for the catch.
    HANDLE worker() {
        if (catcher.joinable()) {
            catcher.join();
        }
        return process;
    }
    bool running() {
        return worker() != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    }
    bool endsWithin(DWORD boundMs) {
        return worker() != nullptr && WaitForSingleObject(process, boundMs) == WAIT_OBJECT_0;
    }

private:
    // The workers of this process that run now.
    static std::set<DWORD> workers() {
        std::set<DWORD> found;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            return found;
        }
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID == GetCurrentProcessId() &&
                _wcsicmp(entry.szExeFile, remote::kWorkerProgram) == 0) {
                found.insert(entry.th32ProcessID);
            }
        }
        CloseHandle(snapshot);
        return found;
    }

    void catchOne() {
        constexpr DWORD kLoadBoundMs = 20000;
        if (WaitForSingleObject(entered, kLoadBoundMs) == WAIT_OBJECT_0 && !ending) {
            for (DWORD id : workers()) {
                if (before.count(id) == 0 && process == nullptr) {
                    process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE |
                                              PROCESS_QUERY_LIMITED_INFORMATION,
                                          FALSE, id);
                }
            }
        }
        SetEvent(go);
    }

    std::string enteredName;
    std::string goName;
    HANDLE entered = nullptr;
    HANDLE go = nullptr;
    std::set<DWORD> before;
    std::atomic<bool> ending{false};
    HANDLE process = nullptr; // the catcher's until it is joined
    std::thread catcher;
};

} // namespace pendrel::test
