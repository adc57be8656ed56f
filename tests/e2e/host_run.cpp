/*
 * Starts the host as a child process and gathers its stdout and stderr through one pipe into a
 * HostRun. The HostProcess constructor builds the command line and starts the program; finish
 * reads the pipe to its end, takes the exit code and gives up the handles. The paths all derive
 * from the folder of the running test executable.
 */
#include "host_run.h"

#include <windows.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace e2e {

std::wstring binDirectory() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
    std::wstring path(buffer, length);
    // Cuts before the last separator, so C:\\out\\tests.exe gives C:\\out and callers add their
    // own backslash.
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring samplePlugin() {
    return binDirectory() + L"\\plugins\\TiltGain.vst3";
}

std::wstring workDirectory(const std::wstring& name) {
    const std::wstring root = binDirectory() + L"\\e2e-work";
    // CreateDirectoryW makes one level at a time, so the root comes first. A folder that already
    // exists makes the call fail, which is fine here.
    CreateDirectoryW(root.c_str(), nullptr);
    const std::wstring folder = root + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Also passes over the "." and ".." entries.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return folder;
}

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) {
        // One '?' per UTF-16 unit, so a surrogate pair becomes two.
        result.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    return result;
}

std::vector<std::string> HostRun::linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line)) {
        // A line shorter than the prefix does not match; an empty prefix matches each line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

HostProcess::HostProcess(const std::vector<std::wstring>& arguments) {
    const std::wstring program = binDirectory() + L"\\pendrel-host.exe";
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        commandLine += L" \"" + argument + L"\"";
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        startError = "cannot create a pipe";
        return;
    }
    // The pipe was made with both ends inheritable, but the child needs just the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    // Wine, busy starting many programs at once, now and then fails a start
    // that succeeds when asked again: a few attempts before it counts.
    BOOL ok = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        ok = CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            nullptr, &startup, &info);
        // Read at once, before another call can overwrite it.
        error = ok ? 0 : GetLastError();
    }
    // While this copy of the write end stays open, ReadFile in finish would never see the pipe
    // end.
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        startError = "cannot start " + narrow(program) + " (error " + std::to_string(error) + ")";
        return;
    }
    CloseHandle(info.hThread);
    process = info.hProcess;
    processId = info.dwProcessId;
    output = readEnd;
}

// Ends a host that is still running. After finish the handle is null and nothing is left to do.
HostProcess::~HostProcess() {
    if (process != nullptr) {
        TerminateProcess(process, 99);
        finish();
    }
}

HostRun HostProcess::finish(unsigned long boundMs) {
    HostRun run;
    if (process == nullptr) {
        // A failed start leaves exitCode at -1 and puts the reason in the output.
        run.output = startError;
        return run;
    }
    // The output is read until the program ends; one that does not is ended
    // by the bound, which closes its end of the pipe.
    std::atomic<bool> ended{false};
    // ReadFile below blocks, so the time limit needs a thread of its own.
    std::thread bound;
    if (boundMs != INFINITE) {
        bound = std::thread([this, boundMs, &ended] {
            if (WaitForSingleObject(process, boundMs) == WAIT_TIMEOUT) {
                ended = true;
                TerminateProcess(process, 99);
            }
        });
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(output, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        run.output.append(buffer, read);
    }
    if (bound.joinable()) {
        // The thread uses the process handle, so it must be done before that handle is closed.
        bound.join();
    }
    run.timedOut = ended;
    CloseHandle(output);
    // The pipe can close slightly before the process exits; without this wait the exit code could
    // still read as STILL_ACTIVE.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process);
    process = nullptr;
    output = nullptr;
    return run;
}

HostRun HostProcess::finishWithin(unsigned long boundMs) {
    HostRun run = finish(boundMs);
    // A host that never started counts as in time too, so check exitCode as well.
    run.endedInTime = !run.timedOut;
    return run;
}

HostRun runHost(const std::vector<std::wstring>& arguments) {
    return HostProcess(arguments).finish();
}

HostRun runHostBounded(const std::vector<std::wstring>& arguments, unsigned long boundMs) {
    return HostProcess(arguments).finish(boundMs);
}

} // namespace e2e
