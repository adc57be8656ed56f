/*
 * Runs one module's scan in a child process and turns its end into a ScanOutcome. start creates
 * the worker suspended, puts it into the job and only then lets it run. outcome does not wait:
 * called while the process runs, it reports that the scan did not end. The answer file is read
 * only when the exit status says the module was listed. The object owns process and file, and its
 * destruction ends the one and deletes the other.
 */
#include "vst3/catalogue/scan_process.h"

#include "base/utf.h"
#include "vst3/catalogue/file_text.h"
#include "vst3/catalogue/scan_answer.h"
#include "vst3/remote/worker_process.h"

namespace pendrel::catalogue {

namespace {
// A module of a thousand classes answers in well under this.
constexpr size_t kAnswerLimit = 16u << 20;
constexpr DWORD kKilledBoundMs = 2000;

// Keeps a path with spaces one argument; a Windows file name cannot itself hold a quote.
std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// The system's text ends in a full stop and a line break, which are cut so that it fits into a
// longer message. LocalFree accepts the null left when no text was found.
std::string systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = length > 0 ? utf8FromWide(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
        said.pop_back();
    }
    return said;
}
} // namespace

bool ScanProcess::start(const std::wstring& worker, const std::wstring& module,
                        const std::wstring& answerFile, std::string& failure) {
    answer = answerFile;
    // An answer left at this path by an earlier scan must not be taken for this one's.
    DeleteFileW(answer.c_str());
    // CreateProcessW may write into its command line, so it gets a buffer of its own rather than a
    // constant.
    std::wstring commandLine = quoted(worker) + L" " + kScanOption + L" " + quoted(module) + L" " +
                               kScanOutOption + L" " + quoted(answer);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // Nothing of ours is inherited; suspended until it is in the job, so not
    // even a process the module starts at once escapes it.
    if (!CreateProcessW(worker.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
        failure = "the scanner " + utf8FromWide(worker) +
                  " could not be started: " + systemText(GetLastError());
        return false;
    }
    handle.reset(started.hProcess);
    KernelHandle thread(started.hThread);
    const HANDLE job = remote::workersJob();
    // The worker is still suspended here and would stay so for good, so on failure it is ended
    // before its handle is let go.
    if (job == nullptr || !AssignProcessToJobObject(job, handle.get())) {
        failure = "the scanner could not be put into the job of Pendrel's workers: " +
                  systemText(GetLastError());
        kill();
        handle.reset();
        return false;
    }
    ResumeThread(thread.get());
    return true;
}

// The process is ended first, since a running worker could still hold the file open or write it
// after the deletion.
ScanProcess::~ScanProcess() {
    kill();
    if (!answer.empty()) {
        DeleteFileW(answer.c_str());
    }
}

ScanOutcome ScanProcess::outcome() {
    ScanOutcome result;
    DWORD status = 0;
    if (!handle || !GetExitCodeProcess(handle.get(), &status) || status == STILL_ACTIVE) {
        result.reason = "the scan did not end";
        return result;
    }
    if (status != kScanListed) {
        result.reason = scanFailureText(status);
        return result;
    }
    std::string text;
    if (!readWholeFile(answer, text, kAnswerLimit) ||
        !classesFromScanAnswer(text, result.classes)) {
        result.reason = "its scan gave no answer that could be read";
        return result;
    }
    result.listed = true;
    return result;
}

void ScanProcess::kill() {
    // The zero wait only asks whether the process still runs; one that has ended keeps its own
    // exit status.
    if (handle && WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT) {
        // TerminateProcess returns before the process is gone, hence the bounded wait. Status 1 is
        // none of the ScanStatus values, so a killed scan cannot read as listed.
        TerminateProcess(handle.get(), 1);
        WaitForSingleObject(handle.get(), kKilledBoundMs);
    }
}

} // namespace pendrel::catalogue
