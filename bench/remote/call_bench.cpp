// What a window-thread call to a worker process costs, and what it stands on.
//
//   pendrel_call_bench [--quick]
//
// 1. The floor: a bare round trip between this process and a copy of itself,
//    once through a message-mode pipe (a message each way, as the channel
//    sends one) and once as an event handshake over shared memory (SetEvent,
//    then a wait for the other's), the transport the channel could have used
//    instead.
// 2. The channel: echo calls to a real pendrel-worker.exe from a window
//    thread, payloads of 0 bytes, 1 KiB, 1 MiB and 16 MiB.
// 3. A worker's start: process made, put into the job, greeted.
// Median, 99th percentile and largest of each, in microseconds.
#include "vst3/remote/call_bounds.h"
#include "vst3/remote/channel.h"
#include "vst3/remote/pipe_end.h"
#include "vst3/remote/scoped_handle.h"
#include "vst3/remote/worker_methods.h"
#include "vst3/remote/worker_process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pendrel::remote;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Takes the samples by value because it sorts them; the caller's vector keeps its order.
void report(const char* what, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-40s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // For an even count this is the upper of the two middle samples: with 20 samples it is index
    // 10, the 11th smallest.
    const double median = samples[samples.size() / 2];
    // With 1000 samples this is index 990, so nine samples are larger. With 20 it is index 19, the
    // last one, so in a quick run p99 and max are the same figure.
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("%-40s median %10.1f us   p99 %10.1f us   max %10.1f us   (%zu)\n", what, median,
                p99, samples.back(), samples.size());
    std::fflush(stdout);
}

// Blocking I/O on an overlapped handle, for the peer and the floor.
bool writeWhole(HANDLE pipe, const std::uint8_t* data, DWORD size, HANDLE event) {
    OVERLAPPED part{};
    part.hEvent = event;
    // On an overlapped handle a FALSE return with ERROR_IO_PENDING means the write is under way,
    // not that it failed.
    if (!WriteFile(pipe, data, size, nullptr, &part) && GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    DWORD put = 0;
    // Waiting here also keeps `part` alive until the system is done with it. An empty message
    // passes too: `put` and `size` are both 0.
    return GetOverlappedResult(pipe, &part, &put, TRUE) && put == size;
}

// A read posted before the write it answers, as the channel keeps one posted.
class PostedRead {
public:
    PostedRead(HANDLE from, std::vector<std::uint8_t>& buffer, HANDLE event) : pipe(from) {
        part.hEvent = event;
        // Either the read completed at once or it is pending; in both cases wait() collects the
        // result. Until then the system may write to `buffer` and `part`, so both must stay in
        // place.
        posted = ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &part) !=
                     FALSE ||
                 GetLastError() == ERROR_IO_PENDING;
    }
    // The system holds the address of `part` while the read is pending, so the object must not be
    // copied or moved. The peer's loop therefore replaces its read through a unique_ptr.
    PostedRead(const PostedRead&) = delete;
    PostedRead& operator=(const PostedRead&) = delete;
    // Blocks without a time limit. True with `got` at 0 is an empty message; false means the read
    // could not be posted or ended in an error.
    bool wait(DWORD& got) {
        got = 0;
        return posted && GetOverlappedResult(pipe, &part, &got, TRUE) != FALSE;
    }

private:
    HANDLE pipe;
    OVERLAPPED part{};
    bool posted = false;
};

// Reverses handleText(). An inherited handle has the same value in the child as in the parent, so
// the number alone is enough to pass it on.
HANDLE handleArgument(const wchar_t* text) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

std::wstring handleText(HANDLE handle) {
    return std::to_wstring(
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
}

constexpr DWORD kLargestFloorMessage = 1u << 20;

// The copy of this program at the other end of the floor: echoes every pipe
// message until an empty one, then answers each event with its own.
int runPeer(HANDLE pipe, HANDLE ping, HANDLE pong, int handshakes) {
    // Manual-reset events can be used again without a ResetEvent, since ReadFile and WriteFile
    // clear the event when they start an operation.
    ScopedHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle writeDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::uint8_t> buffer(kLargestFloorMessage);
    std::vector<std::uint8_t> echo(kLargestFloorMessage);
    auto read = std::make_unique<PostedRead>(pipe, buffer, readDone.get());
    for (;;) {
        DWORD got = 0;
        if (!read->wait(got)) {
            return 1;
        }
        if (got == 0) {
            break;
        }
        // The message is moved out of `buffer` first, because the read posted next may fill it
        // while the echo is still being written.
        std::copy(buffer.begin(), buffer.begin() + got, echo.begin());
        // Posted before the echo goes out, so a read is already waiting when the other side
        // answers the echo with its next message.
        read = std::make_unique<PostedRead>(pipe, buffer, readDone.get());
        if (!writeWhole(pipe, echo.data(), got, writeDone.get())) {
            return 1;
        }
    }
    // The count comes from the command line and must equal the number of pings measureFloor()
    // sends. The time limit ends this process if the pings stop.
    for (int i = 0; i < handshakes; ++i) {
        if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) {
            return 1;
        }
        SetEvent(pong);
    }
    return 0;
}

void measureFloor(int repetitions) {
    PipePair pipes;
    std::string failure;
    if (!makePipePair(pipes, failure)) {
        std::printf("floor: no pipe: %s\n", failure.c_str());
        return;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // Auto-reset: each wait that succeeds uses up the signal, so neither side has to reset
    // anything between rounds.
    ScopedHandle ping(CreateEventW(&inheritable, FALSE, FALSE, nullptr));
    ScopedHandle pong(CreateEventW(&inheritable, FALSE, FALSE, nullptr));
    // Only handles marked inheritable reach the child; the events got the mark when they were
    // made, the peer's pipe end gets it here.
    SetHandleInformation(pipes.theirs.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted in case it holds spaces. Program, --peer, three handles and the count
    // make the six arguments wmain() tests for.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --peer " +
                               handleText(pipes.theirs.get()) + L" " + handleText(ping.get()) +
                               L" " + handleText(pong.get()) + L" " + std::to_wstring(repetitions);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION made{};
    // CreateProcessW may write to the command line, hence the mutable data(). The TRUE lets the
    // child inherit the marked handles.
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &made)) {
        std::printf("floor: no peer process\n");
        return;
    }
    ScopedHandle peer(made.hProcess);
    CloseHandle(made.hThread);
    // With our copy of the peer's end closed, the pipe breaks when the peer exits and a waiting
    // read fails. Were it still open, that read would wait for ever.
    pipes.theirs.reset();

    ScopedHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle writeDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::uint8_t> out(kLargestFloorMessage, 0x5A);
    std::vector<std::uint8_t> in(kLargestFloorMessage);
    struct Size {
        const char* name;
        DWORD bytes;
        int repetitions;
    };
    // The large size runs less often: 1000 repetitions give 50, and a quick run's 20 give the
    // minimum of 5.
    const Size sizes[] = {
        {"floor: pipe round trip, 16 B", 16, repetitions},
        {"floor: pipe round trip, 1 KiB", 1024, repetitions},
        {"floor: pipe round trip, 1 MiB", kLargestFloorMessage, std::max(5, repetitions / 20)}};
    for (const Size& size : sizes) {
        std::vector<double> samples;
        for (int i = 0; i < size.repetitions; ++i) {
            DWORD got = 0;
            const Clock::time_point start = Clock::now();
            // The clock starts before the read is posted, so each sample holds the post, the write
            // and the wait for the echo.
            PostedRead read(pipes.ours.get(), in, readDone.get());
            if (!writeWhole(pipes.ours.get(), out.data(), size.bytes, writeDone.get()) ||
                !read.wait(got) || got != size.bytes) {
                std::printf("floor: the pipe failed\n");
                return;
            }
            samples.push_back(microseconds(Clock::now() - start));
        }
        report(size.name, samples);
    }
    // The empty message takes the peer out of its echo loop and into the handshakes.
    writeWhole(pipes.ours.get(), out.data(), 0, writeDone.get());

    std::vector<double> samples;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        // If the peer is not waiting yet, the event stays set until it does, so the first ping is
        // not lost. Waiting for each pong keeps it to one ping at a time; a second SetEvent on a
        // set event would leave no trace.
        SetEvent(ping.get());
        if (WaitForSingleObject(pong.get(), 10000) != WAIT_OBJECT_0) {
            std::printf("floor: no handshake\n");
            return;
        }
        samples.push_back(microseconds(Clock::now() - start));
    }
    report("floor: event handshake", samples);
    // Gives the peer up to ten seconds to exit, so that it does not run on into the next
    // measurement.
    WaitForSingleObject(peer.get(), 10000);
}

// One worker serves all the sizes, and its start is not in the figures. A failed call ends the
// measurement, but the sizes already reported stand.
void measureCalls(int repetitions) {
    std::string failure;
    std::unique_ptr<WorkerProcess> worker = WorkerProcess::start(workerBesideThisModule(), failure);
    if (!worker) {
        std::printf("channel: no worker: %s\n", failure.c_str());
        return;
    }
    struct Size {
        const char* name;
        std::size_t bytes;
        int repetitions;
    };
    // 1000 repetitions become 50 calls at 1 MiB and 5 at 16 MiB; a quick run's 20 become 5 and 3.
    const Size sizes[] = {
        {"channel call, empty", 0, repetitions},
        {"channel call, 1 KiB", 1024, repetitions},

        {"channel call, 1 MiB", std::size_t{1} << 20, std::max(5, repetitions / 20)},
        {"channel call, 16 MiB", std::size_t{16} << 20, std::max(3, repetitions / 200)}};
    for (const Size& size : sizes) {
        const std::vector<std::uint8_t> payload(size.bytes, 0xA5);
        std::vector<double> samples;
        for (int i = 0; i < size.repetitions; ++i) {
            const Clock::time_point start = Clock::now();
            const Answer answer = worker->channel().call(
                Request{kWorkerObject, worker_method::kEcho, bytesOf(payload)}, kCallBoundMs);
            // Only the length of the echo is compared, not its bytes.
            if (!answer.ok() || answer.payload.size() != size.bytes) {
                std::printf("channel: a call failed: %s\n", answer.text());
                return;
            }
            samples.push_back(microseconds(Clock::now() - start));
        }
        report(size.name, samples);
    }
}

// Every round starts a new worker and ends it, timing the two apart. If one start fails, nothing
// is reported, not even the rounds before it.
void measureStarts(int repetitions) {
    std::vector<double> starts;
    std::vector<double> ends;
    for (int i = 0; i < repetitions; ++i) {
        std::string failure;
        const Clock::time_point start = Clock::now();
        std::unique_ptr<WorkerProcess> worker =
            WorkerProcess::start(workerBesideThisModule(), failure);
        if (!worker) {
            std::printf("start: %s\n", failure.c_str());
            return;
        }
        starts.push_back(microseconds(Clock::now() - start));
        const Clock::time_point end = Clock::now();
        // Ended by an explicit call so that the time it takes can be measured.
        worker->end();
        ends.push_back(microseconds(Clock::now() - end));
    }
    report("worker start, to its greeting", starts);
    report("worker end, asked until gone", ends);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Tested before anything else, so the copy started by measureFloor() only serves and never
    // measures or starts a copy of its own.
    if (argc == 6 && std::wcscmp(argv[1], L"--peer") == 0) {
        return runPeer(handleArgument(argv[2]), handleArgument(argv[3]), handleArgument(argv[4]),
                       static_cast<int>(std::wcstol(argv[5], nullptr, 10)));
    }
    const bool quick = argc > 1 && std::wcscmp(argv[1], L"--quick") == 0;
    // The calls are a window thread's: this thread has a window and a queue.
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    const int repetitions = quick ? 20 : 1000;
    measureFloor(repetitions);
    measureCalls(repetitions);
    measureStarts(quick ? 3 : 20);
    DestroyWindow(window);
    // The status is 0 even when a measurement stopped early; that shows only in the printed lines.
    return 0;
}
