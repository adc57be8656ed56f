// A worker process: started from beside this program, in this process's job,
// greeted in its own name; ended when asked or when its channel breaks; a
// start that cannot be made says why; and a worker ends with the process that
// started it, however that one ends, even when it hangs.
#include "worker_test_support.h"

#include "vst3/remote/worker_methods.h"
#include "vst3/remote/worker_process.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

namespace {

using namespace pendrel::remote;
using pendrel::test::exitCodeOf;
using pendrel::test::Watchdog;
using pendrel::test::WorkerTest;

constexpr DWORD kWatchMs = 60000;
constexpr DWORD kEndBoundMs = 10000;

std::wstring thisProgramsFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L'\\') + 1);
}

TEST(WorkerPlace, IsBesideTheModuleOfThisCode) {
    EXPECT_EQ(workerBesideThisModule(), thisProgramsFolder() + L"pendrel-worker.exe");
}

TEST_F(WorkerTest, AStartedWorkerIsInTheJobAndAnswers) {
    BOOL inJob = FALSE;
    ASSERT_TRUE(IsProcessInJob(worker->process(), workersJob(), &inJob));
    EXPECT_TRUE(inJob);
    EXPECT_EQ(GetProcessId(worker->process()), worker->id());
    EXPECT_NE(worker->id(), GetCurrentProcessId());
    EXPECT_TRUE(call(worker_method::kEcho).ok());
}

TEST(WorkerHandles, AWorkerInheritsNoHandleButItsChannel) {
    // An inheritable handle of ours while the worker is made: it must not
    // find it at the same value in its own table.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE ours = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(ours, nullptr);
    std::string failure;
    std::unique_ptr<WorkerProcess> worker = WorkerProcess::start(workerBesideThisModule(), failure);
    ASSERT_TRUE(worker) << failure;
    HANDLE found = nullptr;
    bool inherited = false;
    if (DuplicateHandle(worker->process(), ours, GetCurrentProcess(), &found, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        SetEvent(ours);
        inherited = WaitForSingleObject(found, 0) == WAIT_OBJECT_0;
        CloseHandle(found);
    }
    CloseHandle(ours);
    EXPECT_FALSE(inherited);
}

TEST_F(WorkerTest, AWorkerAskedToEndEndsByItself) {
    Watchdog dog(kWatchMs, "ending a worker");
    worker->end();
    EXPECT_TRUE(worker->ended());
    EXPECT_EQ(exitCodeOf(worker->process()), kWorkerExitAsked);
}

TEST_F(WorkerTest, AWorkerWhoseChannelBreaksEndsByItself) {
    Watchdog dog(kWatchMs, "a broken channel");
    worker->closeChannel();
    ASSERT_EQ(WaitForSingleObject(worker->process(), kEndBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(worker->process()), kWorkerExitChannelBroken);
}

struct BadStart {
    const char* name;
    std::wstring program;
    const char* failure; // how the reason starts
};

void PrintTo(const BadStart& start, std::ostream* out) {
    *out << start.name;
}

class WorkerStart : public testing::TestWithParam<BadStart> {};

TEST_P(WorkerStart, ThatCannotBeMadeSaysWhy) {
    Watchdog dog(kWatchMs, "a failed start");
    std::string failure;
    EXPECT_EQ(WorkerProcess::start(GetParam().program, failure), nullptr);
    EXPECT_EQ(failure.rfind(GetParam().failure, 0), 0u) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WorkerStart,
    testing::Values(BadStart{"NoProgram", L"", "no worker program"},
                    BadStart{"Missing", thisProgramsFolder() + L"no-such-worker.exe",
                             "starting the worker failed"},
                    // A program that ends at once, as a damaged install's might.
                    BadStart{"NoWorker", thisProgramsFolder() + L"remote_job_helper.exe",
                             "the worker did not greet us: peer gone"}),
    [](const testing::TestParamInfo<BadStart>& test) { return test.param.name; });

// The helper's line on its standard output: "worker <id> <outcome of its hang>".
std::string readLine(HANDLE pipe) {
    std::string line;
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(pipe, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') {
        line += byte;
    }
    return line;
}

TEST(WorkersJob, EndsAHungWorkerWhenItsHostIsKilled) {
    Watchdog dog(kWatchMs, "the workers' job");
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring helper = thisProgramsFolder() + L"remote_job_helper.exe";
    std::wstring commandLine = L"\"" + helper + L"\" " + std::to_wstring(GetCurrentProcessId());
    PROCESS_INFORMATION made{};
    ASSERT_TRUE(CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &startup, &made));
    CloseHandle(writeEnd);
    CloseHandle(made.hThread);

    const std::string line = readLine(readEnd);
    CloseHandle(readEnd);
    unsigned long id = 0;
    char outcome[32] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "worker %lu %31[a-z ]", &id, outcome), 2) << line;
    EXPECT_STREQ(outcome, "no answer") << "the worker hangs";
    HANDLE workerProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    ASSERT_NE(workerProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(workerProcess, 0), WAIT_TIMEOUT) << "alive before";

    // However the host ends: here it is killed, with no word to its worker.
    TerminateProcess(made.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(made.hProcess, kEndBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(workerProcess, kEndBoundMs), WAIT_OBJECT_0)
        << "the hung worker outlived its host";
    CloseHandle(workerProcess);
    CloseHandle(made.hProcess);
}

} // namespace
