/*
 * Starts the running test program a second time as a peer and keeps hold of it until it is killed
 * or its holder goes. The constructor makes the control events and the job first, then creates the
 * process suspended, puts it in the job and lets it run. The command line hands over the mode, the
 * area names, this process's id and the control name that the event names are built from. If
 * creation fails, the process handle stays empty, which kill() and exitCode() allow for.
 */
#include "peer_process.h"

#include "audio_peer.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace pendrel::test {

namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // modes and switches are ASCII
}

// The process id separates test programs running at once, the atomic counter the peers of one: the
// first in process 1234 ends in ".1234.1".
std::wstring controlName() {
    static std::atomic<unsigned> made{0};
    wchar_t text[80];
    std::swprintf(text, sizeof text / sizeof text[0], L"Local\\PendrelAudioTest.%lu.%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), made.fetch_add(1) + 1);
    return text;
}

} // namespace

PeerProcess::PeerProcess(const std::string& mode, const AreaNames& names) {
    const std::wstring control = controlName();
    heldEvent.reset(CreateEventW(nullptr, TRUE, FALSE, (control + L".held").c_str()));
    releaseEvent.reset(CreateEventW(nullptr, TRUE, FALSE, (control + L".release").c_str()));
    job.reset(CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Windows closes the job handle even if this program crashes, and closing the last one
        // ends the peer.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(program) + L"\" " + wide(kPeerSwitch) + L" " +
                                 wide(mode) + L" " + names.section + L" " + names.request + L" " +
                                 names.answer + L" " + std::to_wstring(GetCurrentProcessId()) +
                                 L" " + control;
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended, so that the peer runs no code before it is in the job.
    if (CreateProcessW(program, writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &info)) {
        if (job) {
            AssignProcessToJobObject(job.get(), info.hProcess);
        }
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        process.reset(info.hProcess);
    }
}

PeerProcess::~PeerProcess() {
    kill();
}

void PeerProcess::kill() {
    if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 9);
        // TerminateProcess only starts the ending, so wait for it, but not forever.
        WaitForSingleObject(process.get(), 10000);
    }
}

DWORD PeerProcess::exitCode(DWORD ms) const {
    // Also the answer for a peer that never started.
    DWORD code = STILL_ACTIVE;
    if (process && WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.get(), &code);
    }
    return code;
}

} // namespace pendrel::test
