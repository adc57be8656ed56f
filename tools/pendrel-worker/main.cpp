// pendrel-worker.exe --channel <handle> --parent <process id>: see
// CMakeLists.txt and serve_loop.h. pendrel-worker.exe --scan <module> --out
// <file>: the catalogue's scanner (scan_mode.h).
#include "plugin_host.h"
#include "scan_mode.h"
#include "self_test_methods.h"
#include "serve_loop.h"

#include "vst3/remote/channel.h"
#include "vst3/remote/scoped_handle.h"
#include "vst3/remote/worker_command_line.h"
#include "vst3/remote/worker_methods.h"

#include <windows.h>

#include <shellapi.h>

namespace {

using namespace pendrel;

bool argumentsGiven(remote::WorkerArguments& parsed) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return false;
    }
    const bool ok = count >= 1 && remote::parseWorkerArguments(count - 1, arguments + 1, parsed);
    LocalFree(arguments);
    return ok;
}

// A fault no guard of ours took (on a thread of the plug-in's own, a timer,
// a window procedure) ends this process at once: the system would first look
// for a debugger to start, which takes long enough to pass for a hang.
LONG WINAPI endAtOnce(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), worker::kWorkerExitPluginCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A scan, when the command line asks for one: its exit status, else -1.
long scanIfAsked() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return -1;
    }
    long status = -1;
    if (count >= 1 && worker::scanAsked(count - 1, arguments + 1)) {
        status = static_cast<long>(worker::runScan(count - 1, arguments + 1));
    }
    LocalFree(arguments);
    return status;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // A plug-in that faults here ends this process, and the effect says so:
    // no dialog of the system's waits for a user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endAtOnce);
    const long scanned = scanIfAsked();
    if (scanned >= 0) {
        return static_cast<int>(scanned);
    }
    remote::WorkerArguments arguments;
    if (!argumentsGiven(arguments) || GetFileType(arguments.channel) != FILE_TYPE_PIPE) {
        return static_cast<int>(remote::kWorkerExitBadCommandLine);
    }
    // Inherited, and so inheritable: a process the plug-in starts must not
    // hold the channel open after this one ends.
    SetHandleInformation(arguments.channel, HANDLE_FLAG_INHERIT, 0);
    remote::ScopedHandle parent(OpenProcess(SYNCHRONIZE, FALSE, arguments.parent));
    remote::Channel channel(remote::ScopedHandle(arguments.channel), parent.get());
    worker::SelfTestMethods methods(channel, arguments.channel);
    worker::PluginHost plugin(channel);
    channel.setHandler([&](const remote::Request& request) {
        return request.object == remote::kWorkerObject ? methods.serve(request)
                                                       : plugin.serve(request);
    });
    worker::Tending tending;
    tending.signal = plugin.editsWaiting();
    tending.tend = [&plugin] { plugin.forwardEdits(); };
    const unsigned code =
        worker::serveUntilEnd(channel, parent.get(), methods.quitAsked(), tending);
    // Asked to quit: the plug-in ends as in a host, its module last. A
    // broken channel ends the process with it as it is.
    if (code == remote::kWorkerExitAsked) {
        plugin.shutDown();
    }
    return static_cast<int>(code);
}
