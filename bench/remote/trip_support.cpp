/*
 * Sorts timings into summary figures, runs a second copy of the program as a peer, and sleeps
 * until a tick deadline. The command line built for the peer is what parsePeerArguments reads back
 * in the child, so both must keep the same argument order. Parent and child share a named stop
 * event, which finish signals before it waits for the exit code.
 */
#include "trip_support.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

namespace bench {

Figures figuresOf(std::vector<double> values) {
    Figures f;
    if (values.empty()) {
        return f;
    }
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    // The index is capped at the last element; 200 values give index 198, while 100 or fewer give
    // the largest.
    f.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    f.longest = values.back();
    return f;
}

PeerProcess::PeerProcess(const wchar_t* kind, std::int64_t spinMicroseconds,
                         const pendrel::AreaNames& names) {
    wchar_t stopName[96];
    // Process id plus object address keeps names distinct among peers alive at once.
    std::swprintf(stopName, sizeof stopName / sizeof stopName[0],
                  L"Local\\PendrelBenchPeer.%lu.%p.stop",
                  static_cast<unsigned long>(GetCurrentProcessId()), static_cast<void*>(this));
    stop.reset(CreateEventW(nullptr, TRUE, FALSE, stopName));
    job.reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // Only the program path is quoted, so a space in any later argument would shift the positions
    // the child reads.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --peer " + kind + L" " +
                           std::to_wstring(spinMicroseconds) + L" " + names.section + L" " +
                           names.request + L" " + names.answer + L" " + stopName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Starts suspended so the peer is assigned to the job before it runs any code.
    if (CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &info)) {
        AssignProcessToJobObject(job.get(), info.hProcess);
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        process.reset(info.hProcess);
    }
}

PeerProcess::~PeerProcess() {
    if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 9);
    }
}

int PeerProcess::finish() {
    SetEvent(stop.get());
    DWORD code = 0;
    // A peer that outlasts the ten seconds keeps running until the destructor.
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code)) {
        return -1;
    }
    return static_cast<int>(code);
}

bool parsePeerArguments(int argc, wchar_t** argv, PeerArguments& parsed) {
    if (argc < 8) {
        return false;
    }
    parsed.spinMicroseconds = std::wcstoll(argv[3], nullptr, 10);
    parsed.names = pendrel::AreaNames{argv[4], argv[5], argv[6]};
    parsed.stop.reset(OpenEventW(SYNCHRONIZE, FALSE, argv[7]));
    return static_cast<bool>(parsed.stop);
}

void Pace::until(std::int64_t when) {
    const std::int64_t left = clock.toMicroseconds(when - clock.now());
    if (left > 0) {
        LARGE_INTEGER due;
        // Negative means relative, in 100 ns units: 250 microseconds left becomes -2500.
        due.QuadPart = -left * 10;
        SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer.get(), 1000);
    }
}

} // namespace bench
