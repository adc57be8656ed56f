// A real worker process for a test, started from beside the test program as
// Pendrel starts it from beside Pendrel.ae, and what tests say to it.
#pragma once

#include "vst3/remote/call_bounds.h"
#include "vst3/remote/channel.h"
#include "vst3/remote/wire.h"
#include "vst3/remote/worker_methods.h"
#include "vst3/remote/worker_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pendrel::test {

inline std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 0) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + 3) & 0xFF);
    }
    return bytes;
}

inline long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

inline DWORD exitCodeOf(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

class WorkerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string failure;
        worker = remote::WorkerProcess::start(remote::workerBesideThisModule(), failure);
        ASSERT_TRUE(worker) << failure;
    }
    void TearDown() override { worker.reset(); }

    remote::Channel& channel() { return worker->channel(); }

    // A method of the worker's own object.
    remote::Answer call(std::uint32_t method, const std::vector<std::uint8_t>& payload = {},
                        DWORD boundMs = remote::callBoundMs(remote::CallKind::other)) {
        return channel().call(
            remote::Request{remote::kWorkerObject, method, remote::bytesOf(payload)}, boundMs);
    }

    std::unique_ptr<remote::WorkerProcess> worker;
};

// The same, with every bound short: what a hang costs is that bound. (A test
// program run whole reads the variable once, for its first test: such a test
// then waits the bound it finds.)
class QuickBoundWorkerTest : public WorkerTest {
protected:
    // Short, but longer than a worker takes to start and greet on a busy
    // machine (up to about half a second under Wine): the bound covers that too.
    static constexpr DWORD kQuickBoundMs = 1500;
    void SetUp() override {
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_TIMEOUT_MS",
                                std::to_wstring(kQuickBoundMs).c_str());
        WorkerTest::SetUp();
    }
};

} // namespace pendrel::test
