/*
 * Starts a worker process, checks that it is the one expected, and ends it again. start() makes
 * the pipe pair, creates the worker suspended with just its own pipe end inherited, puts it into a
 * job shared by all workers, resumes it and exchanges a greeting. Each step that fails returns
 * null. Afterwards the process handle and the channel are held together; end() asks the worker to
 * quit before using force, and the destructor calls it. Waits for a running worker's end go on
 * dispatching sent messages, so that windows on the two sides can't block each other.
 */
#include "vst3/remote/worker_process.h"

#include "vst3/remote/call_bounds.h"
#include "vst3/remote/pipe_end.h"
#include "vst3/remote/worker_command_line.h"
#include "vst3/remote/worker_methods.h"

#include <vector>

namespace pendrel::remote {
namespace {

// How long a terminated worker is waited for: the system ends it at once,
// but its end is only seen once its threads are gone.
constexpr DWORD kTerminateBoundMs = 5000;

// An address inside the module this code is built into.
const char moduleMarker = 0;

// Call it straight after the failing function, since a later system call may replace the thread's
// last error.
std::string systemFailure(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Waits for `process` to end, at most `boundMs`, dispatching the messages
// sent to this thread meanwhile: the worker's windows may be sending to ours.
bool waitEnded(HANDLE process, DWORD boundMs) {
    // A fixed deadline: the time left is worked out anew on each turn, so a stream of messages
    // can't stretch the wait past its bound.
    const ULONGLONG until = GetTickCount64() + boundMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD remaining = now >= until ? 0 : static_cast<DWORD>(until - now);
        const DWORD result =
            MsgWaitForMultipleObjects(1, &process, FALSE, remaining, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) {
            return true;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            MSG message;
            // The peek is made for its side effect: the system delivers pending sent messages
            // during it. Nothing is removed, so posted messages stay for the host's own loop.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (result == WAIT_FAILED) {
            // Falls back to a plain wait for the remaining time, without dispatching messages.
            return WaitForSingleObject(process, remaining) == WAIT_OBJECT_0;
        }
        return false;
    }
}

// The folder part of a path, with its last backslash.
std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Makes a job that ends its processes when its last handle closes, so no worker outlives this
// process even if it crashes. Returns null if that limit can't be set.
HANDLE makeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A worker whose plug-in crashed ends without the system's crash dialog:
    // the effect tells the user itself.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        // Tries again without the crash-dialog flag: that one can be done without, the kill on
        // close can't.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(job);
            return nullptr;
        }
    }
    return job;
}

// The attribute list that lets a child inherit one handle and no other.
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : inherited(handle) {
        SIZE_T size = 0;
        // This first call is expected to fail; it only reports how many bytes the list needs for
        // one attribute.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            made = true;
            ok = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                           sizeof inherited, nullptr, nullptr) != FALSE;
        }
    }
    ~InheritOnly() {
        // Looks at `made`, not `ok`: a list that was initialised but not filled must still be
        // deleted.
        if (made) {
            DeleteProcThreadAttributeList(list());
        }
    }
    // A copy's list would still point at the first object's handle, and the list would be deleted
    // twice.
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    bool ready() const { return ok; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    }

private:
    HANDLE inherited; // the list points at it: it stays here
    std::vector<unsigned char> storage;
    bool made = false;
    bool ok = false;
};

} // namespace

std::wstring workerBesideThisModule() {
    HMODULE self = nullptr;
    // Looks the module up by an address inside it, because a null module name would give the
    // host's program instead. The reference count is left alone, so there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleMarker), &self)) {
        return std::wstring();
    }
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        // A cut path returns the full buffer size, so only a smaller length is complete. The
        // buffer doubles from 260 up to 33280 units, and a path that doesn't fit there gives an
        // empty result.
        if (length < path.size()) {
            const std::wstring folder = folderOf(std::wstring(path.data(), length));
            return folder.empty() ? std::wstring() : folder + kWorkerProgram;
        }
        if (path.size() >= 32768) {
            return std::wstring();
        }
        path.resize(path.size() * 2);
    }
}

// If making the job failed, the null is kept as well, and each later start() fails for the life of
// this process.
HANDLE workersJob() {
    // Made once and never closed: its last handle goes with this process.
    static const HANDLE job = makeJob();
    return job;
}

// The channel borrows the raw process handle from `handle`, so that member must be initialised
// before `link`; the order of declaration in the class decides this, not the order here. `process`
// is already empty by then.
WorkerProcess::WorkerProcess(ScopedHandle process, DWORD id, ScopedHandle pipe)
    : handle(std::move(process)), processId(id),
      link(std::make_unique<Channel>(std::move(pipe), handle.get())) {}

WorkerProcess::~WorkerProcess() {
    end();
}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::wstring& program,
                                                    std::string& failure) {
    failure.clear();
    if (program.empty()) {
        failure = "no worker program";
        return nullptr;
    }
    const HANDLE job = workersJob();
    if (job == nullptr) {
        failure = systemFailure("making the workers' job");
        return nullptr;
    }
    PipePair pipes;
    if (!makePipePair(pipes, failure)) {
        return nullptr;
    }
    // Inheritable only while the worker is made, and then by it alone.
    if (!SetHandleInformation(pipes.theirs.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        failure = systemFailure("SetHandleInformation");
        return nullptr;
    }
    InheritOnly inheritance(pipes.theirs.get());
    if (!inheritance.ready()) {
        failure = systemFailure("the inherited handle list");
        return nullptr;
    }
    // An inherited handle has the same value in the child, so its number can be passed as text.
    // The string is not const because CreateProcessW may write into its buffer.
    std::wstring commandLine =
        workerCommandLine(program, WorkerArguments{pipes.theirs.get(), GetCurrentProcessId()});
    const std::wstring folder = folderOf(program);
    STARTUPINFOEXW startup{};
    // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT below;
    // without that flag the handle list would be ignored.
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inheritance.list();
    // No standard handles either: a host's console or log pipes are not the
    // worker's to hold open.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION made{};
    // Inheritance has to be on for the handle list to work, and the list then narrows it to the
    // one pipe end. Starting suspended leaves time to put the worker into the job.
    const BOOL created =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &made);
    if (!created) {
        failure = systemFailure("starting the worker");
        return nullptr;
    }
    pipes.theirs.reset(); // the worker's now: its end breaks when the worker ends
    ScopedHandle process(made.hProcess);
    ScopedHandle thread(made.hThread);
    // Into the job before it runs a single instruction of its own.
    if (!AssignProcessToJobObject(job, process.get())) {
        failure = systemFailure("putting the worker into the job");
        // Still suspended and in no job, so nothing else would end it. The failure text is made
        // first, before these calls can change the last error.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), kTerminateBoundMs);
        return nullptr;
    }
    // ResumeThread returns the earlier suspend count, so only -1 means failure.
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        failure = systemFailure("resuming the worker");
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), kTerminateBoundMs);
        return nullptr;
    }
    std::unique_ptr<WorkerProcess> worker(
        new WorkerProcess(std::move(process), made.dwProcessId, std::move(pipes.ours)));
    if (!worker->greeted(failure)) {
        worker->end();
        return nullptr;
    }
    return worker;
}

// Sends the first request and accepts the worker only if the answer parses to its last byte, the
// protocol matches and the process id is the one CreateProcessW gave. It waits with the load
// bound, not the one end() uses.
bool WorkerProcess::greeted(std::string& failure) {
    const Answer hello =
        link->call(Request{kWorkerObject, worker_method::kHello, {}}, callBoundMs(CallKind::load));
    if (!hello.ok()) {
        failure = std::string("the worker did not greet us: ") + hello.text();
        return false;
    }
    WireReader reader(bytesOf(hello.payload));
    std::uint32_t version = 0;
    std::uint32_t id = 0;
    // The results of both reads can be ignored, because end() reports a failure of either.
    reader.u32(version);
    reader.u32(id);
    if (!reader.end()) {
        link->reportPeerFault("greeting");
        failure = "the worker's greeting did not parse";
        return false;
    }
    if (version != kProtocolVersion) {
        failure = "the worker speaks protocol " + std::to_string(version) + ", not " +
                  std::to_string(kProtocolVersion);
        return false;
    }
    if (id != processId) {
        failure = "the greeting came from another process";
        return false;
    }
    return true;
}

bool WorkerProcess::ended() const {
    // A timeout of 0 only polls. Without a handle the worker counts as ended.
    return !handle || WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0;
}

void WorkerProcess::end() {
    if (!handle || !link) {
        return;
    }
    const DWORD bound = callBoundMs(CallKind::other);
    bool asked = false;
    // Asks only a worker that can still answer, so a dead one costs no waiting.
    if (!link->peerGone() && !ended()) {
        asked = link->call(Request{kWorkerObject, worker_method::kQuit, {}}, bound).ok();
    }
    // Waits for a voluntary end only if the request was answered. Otherwise, or when the wait runs
    // out, the worker is terminated unless it has ended meanwhile.
    if (!(asked && waitEnded(handle.get(), bound)) && !ended()) {
        TerminateProcess(handle.get(), 1);
        waitEnded(handle.get(), kTerminateBoundMs);
    }
    // Closed last, since the quit request above needs the channel.
    link->close();
}

// Ends the worker without asking and leaves the channel open; closeChannel() is the separate step
// for that.
void WorkerProcess::terminate() {
    if (handle && !ended()) {
        TerminateProcess(handle.get(), 1);
        waitEnded(handle.get(), kTerminateBoundMs);
    }
}

void WorkerProcess::closeChannel() {
    if (link) {
        link->close();
    }
}

} // namespace pendrel::remote
