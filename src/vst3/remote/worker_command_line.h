// The worker's command line: its program, then `--channel <handle>` (its end
// of the channel, inherited, as a decimal value) and `--parent <process id>`.
#pragma once

#include <windows.h>

#include <string>

namespace pendrel::remote {

struct WorkerArguments {
    HANDLE channel = nullptr;
    DWORD parent = 0;
};

std::wstring workerCommandLine(const std::wstring& program, const WorkerArguments& arguments);

// The arguments after the program's name, exactly as workerCommandLine lays
// them out (each once, in either order, decimal digits only, neither 0); false
// for anything else.
bool parseWorkerArguments(int count, const wchar_t* const* arguments, WorkerArguments& parsed);

} // namespace pendrel::remote
