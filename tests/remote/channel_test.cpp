// The channel against a real worker process: payloads of every size cross
// whole, the worker's calls back are served while we wait (and may call it
// again), a worker that crashes, ends or hangs ends the wait with the right
// outcome, garbage from it is dropped and counted while the channel goes on,
// and messages sent to the waiting thread are dispatched.
#include "worker_test_support.h"

#include "vst3/remote/message_frames.h"
#include "vst3/remote/plugin_methods.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

using namespace pendrel::remote;
using pendrel::test::msSince;
using pendrel::test::pattern;
using pendrel::test::QuickBoundWorkerTest;
using pendrel::test::Watchdog;
using pendrel::test::WorkerTest;
using Clock = std::chrono::steady_clock;
namespace method = worker_method;

// The watchdog's limit for a whole test, apart from the bound each call carries.
constexpr DWORD kWatchMs = 60000;

// Builds the payload of a kCallBack request: the object, method and bytes the worker is to use in
// its own call to this side. The fields go in that order, with the bytes last.
std::vector<std::uint8_t> callBackPayload(std::uint32_t object, std::uint32_t methodId,
                                          const std::vector<std::uint8_t>& payload) {
    WireWriter writer;
    writer.u32(object);
    writer.u32(methodId);
    writer.bytes(payload.data(), payload.size());
    return writer.take();
}

// What the worker answers for a call back: the outcome, status and payload
// of its own call.
struct CalledBack {
    std::uint32_t outcome = 99;
    std::uint32_t status = 0;
    std::vector<std::uint8_t> payload;
};

// Unpacks the outcome, status and payload in the order the worker wrote them. The single reads are
// not checked one by one; end() is the check for all of them, and refusal() gives the reason when
// it fails.
CalledBack calledBack(const Answer& answer) {
    CalledBack result;
    WireReader reader(bytesOf(answer.payload));
    Bytes payload;
    reader.u32(result.outcome);
    reader.u32(result.status);
    reader.bytes(payload, kMaxPayloadBytes);
    EXPECT_TRUE(reader.end()) << reader.refusal();
    // Bytes is only a pointer and a size into the answer's payload, so the copy lets the result
    // outlive the answer.
    result.payload.assign(payload.data, payload.data + payload.size);
    return result;
}

class Echo : public WorkerTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(Echo, APayloadComesBackByteForByte) {
    // Twice the usual limit, because the call below may itself take up to kWatchMs.
    Watchdog dog(2 * kWatchMs, "an echo");
    const std::vector<std::uint8_t> payload = pattern(GetParam(), 5);
    // 64 MiB each way takes seconds, and on a busy machine tens of them: the
    // bound is the watchdog's.
    const Answer answer = call(method::kEcho, payload, kWatchMs);
    ASSERT_TRUE(answer.ok()) << answer.text();
    EXPECT_TRUE(answer.payload == payload);
    EXPECT_FALSE(channel().peerFaulty()) << channel().lastFault();
}

// The two sizes around kFrameBytes - kStartHeadBytes lie on either side of what fits one frame
// together with its start head; 0 covers an answer without any payload.
INSTANTIATE_TEST_SUITE_P(Sizes, Echo,
                         testing::Values(0, 1, 1024, kFrameBytes - kStartHeadBytes,
                                         kFrameBytes - kStartHeadBytes + 1, std::size_t{1} << 20,
                                         std::size_t{64} << 20),
                         [](const testing::TestParamInfo<std::size_t>& test) {
                             return std::to_string(test.param) + "Bytes";
                         });

TEST_F(WorkerTest, APayloadPastTheLargestIsRefusedBeforeAByteIsSent) {
    // Refused on its size alone: not one byte of it is read.
    const std::uint8_t first = 0;
    const Request tooLarge{kWorkerObject, method::kEcho, Bytes{&first, kMaxPayloadBytes + 1}};
    const Answer answer = channel().call(tooLarge, kCallBoundMs);
    EXPECT_EQ(answer.outcome, CallOutcome::refused);
    EXPECT_STREQ(answer.text(), "refused");
    // A refusal leaves the channel usable: the next call goes through as usual.
    EXPECT_TRUE(call(method::kEcho, pattern(10)).ok());
}

TEST_F(WorkerTest, ACallBackIsServedWhileTheCallWaits) {
    Watchdog dog(kWatchMs, "a call back");
    int served = 0;
    channel().setHandler([&](const Request& request) {
        ++served;
        EXPECT_EQ(request.object, 7u);
        EXPECT_EQ(request.method, 9u);
        EXPECT_EQ(std::string(request.payload.data, request.payload.data + request.payload.size),
                  "ping");
        // Status 5 belongs to the worker's call, not to ours. It comes back inside the payload of
        // the outer answer, whose own status has to be ok.
        return Reply{5, {'p', 'o', 'n', 'g'}};
    });
    const Answer answer = call(method::kCallBack, callBackPayload(7, 9, {'p', 'i', 'n', 'g'}));
    ASSERT_TRUE(answer.ok()) << answer.text();
    // Two results are checked here: answer is how our call ended, back is how the worker's call to
    // us ended.
    const CalledBack back = calledBack(answer);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(back.outcome, static_cast<std::uint32_t>(CallOutcome::answered));
    EXPECT_EQ(back.status, 5u);
    EXPECT_EQ(back.payload, (std::vector<std::uint8_t>{'p', 'o', 'n', 'g'}));
}

TEST_F(WorkerTest, ACallBackMayCallTheWorkerAgain) {
    Watchdog dog(kWatchMs, "a call inside a call back");
    const std::vector<std::uint8_t> inner = pattern(3000, 2);
    channel().setHandler([&](const Request&) {
        // The worker is inside its call to us: it serves this meanwhile.
        const Answer echoed = call(method::kEcho, inner);
        EXPECT_TRUE(echoed.ok()) << echoed.text();
        // The inner bytes cross four times: to the worker and back as an echo, out again as this
        // reply, and back once more inside the outer answer.
        return Reply{kStatusOk, echoed.payload};
    });
    const Answer answer = call(method::kCallBack, callBackPayload(1, 1, {}));
    ASSERT_TRUE(answer.ok()) << answer.text();
    const CalledBack back = calledBack(answer);
    EXPECT_EQ(back.outcome, static_cast<std::uint32_t>(CallOutcome::answered));
    EXPECT_EQ(back.payload, inner);
}

TEST_F(WorkerTest, CallsNestedTooDeepAreRefusedAndTheOuterOnesAnswered) {
    Watchdog dog(kWatchMs, "calls nested deep");
    int levels = 0;
    std::vector<CallOutcome> outcomes;
    channel().setHandler([&](const Request&) {
        ++levels;
        // The handler causes its own next run, so the recursion stops only when a call fails to
        // reach this handler again.
        const Answer answer = call(method::kCallBack, callBackPayload(1, 1, {}));
        // Recorded after the nested call has returned, so the innermost level comes first. Three
        // levels give refused, answered, answered.
        outcomes.push_back(answer.outcome);
        return Reply{kStatusOk, {}};
    });
    const Answer answer = call(method::kCallBack, callBackPayload(1, 1, {}));
    ASSERT_TRUE(answer.ok()) << answer.text();
    // Each level is a call and a request served on each side: one side runs
    // out of depth within kMaxDepth / 2 levels.
    EXPECT_GE(levels, 2);
    EXPECT_LE(levels, Channel::kMaxDepth / 2);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(levels));
    EXPECT_EQ(outcomes.front(), CallOutcome::refused) << "the innermost";
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        // The index runs outwards while levels count inwards: of three levels, index 1 is level 2.
        EXPECT_EQ(outcomes[i], CallOutcome::answered) << "level " << levels - i;
    }
    // Reaching the depth limit is an ordinary refusal and must not be counted as a fault of the
    // peer.
    EXPECT_FALSE(channel().peerFaulty()) << channel().lastFault();
}

TEST_F(WorkerTest, AMethodNoOneKnowsIsAnsweredSo) {
    const Answer answer = call(12345);
    // An unknown method is still an answered call: the error travels in the status, not in the
    // outcome.
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(answer.status, kStatusUnknownMethod);
    // An object no one made: the worker says so.
    const Answer other = channel().call(Request{99, method::kEcho, {}}, kCallBoundMs);
    EXPECT_TRUE(other.answered());
    EXPECT_EQ(other.status, pendrel::remote::kStatusNoObject);
}

// A worker whose process ends inside a call: the wait ends with it.
struct Ending {
    // One way for the worker's process to end: the method that brings it about and the payload
    // that method takes.
    const char* name;
    std::uint32_t method;
    std::vector<std::uint8_t> payload;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class WorkerEndsMidCall : public WorkerTest, public testing::WithParamInterface<Ending> {};

TEST_P(WorkerEndsMidCall, TheCallIsPeerGoneAtOnceAndSoIsEveryCallAfter) {
    Watchdog dog(kWatchMs, GetParam().name);
    const Clock::time_point start = Clock::now();
    // The generous load bound leaves a wide gap between the two ways out of the wait, so a return
    // before it can be put down to the worker's end.
    const Answer answer = call(GetParam().method, GetParam().payload, kLoadBoundMs);
    EXPECT_EQ(answer.outcome, CallOutcome::peerGone) << answer.text();
    EXPECT_STREQ(answer.text(), "peer gone");
    EXPECT_LT(msSince(start), static_cast<long long>(kLoadBoundMs)) << "its end, not the bound";
    EXPECT_TRUE(channel().peerGone());
    // The pipe can break a moment before the process handle is signalled, hence a wait and not a
    // plain check.
    EXPECT_EQ(WaitForSingleObject(worker->process(), 10000), WAIT_OBJECT_0);
    // Once the peer is gone the state stays: a new call gives the same outcome, and pump() returns
    // false.
    EXPECT_EQ(call(method::kEcho).outcome, CallOutcome::peerGone);
    EXPECT_FALSE(channel().pump());
}

// The payload of kExit: the exit code the worker is to end with.
std::vector<std::uint8_t> exitCode(std::uint32_t code) {
    WireWriter writer;
    writer.u32(code);
    return writer.take();
}

INSTANTIATE_TEST_SUITE_P(Ways, WorkerEndsMidCall,
                         testing::Values(Ending{"Crash", method::kCrash, {}},
                                         Ending{"Exit", method::kExit, exitCode(7)}),
                         [](const testing::TestParamInfo<Ending>& test) {
                             return test.param.name;
                         });

TEST_F(WorkerTest, AWorkerThatEndsWhileItsPipeIsHeldOpenIsSeenGoneByItsProcess) {
    Watchdog dog(kWatchMs, "an end seen by the process alone");
    // Its end of the pipe, held here too: the pipe does not break when the
    // worker ends. Only its process tells.
    const Answer value = call(method::kPipeHandle);
    ASSERT_TRUE(value.ok()) << value.text();
    WireReader reader(bytesOf(value.payload));
    // The handle value crosses as 64 bits and is narrowed through uintptr_t to the width of a
    // pointer.
    std::uint64_t theirs = 0;
    reader.u64(theirs);
    ASSERT_TRUE(reader.end());
    HANDLE held = nullptr;
    // The value means something only in the worker's handle table, so the worker's process is
    // named as the source and the copy is a handle of our own.
    ASSERT_TRUE(DuplicateHandle(worker->process(),
                                reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(theirs)),
                                GetCurrentProcess(), &held, 0, FALSE, DUPLICATE_SAME_ACCESS));
    const Clock::time_point start = Clock::now();
    const Answer answer = call(method::kCrash, {}, kLoadBoundMs);
    const long long spent = msSince(start);
    // Must stay open until the call has returned: closed earlier, the pipe would break with the
    // worker and its process would no longer be the only sign. It is closed before the checks,
    // none of which needs it.
    CloseHandle(held);
    EXPECT_EQ(answer.outcome, CallOutcome::peerGone) << answer.text();
    EXPECT_LT(spent, static_cast<long long>(kLoadBoundMs));
}

TEST_F(WorkerTest, TheTimeOurSideSpendsServingIsNotCountedAgainstThePeer) {
    Watchdog dog(kWatchMs, "time spent serving");
    constexpr DWORD kBoundMs = 300;
    channel().setHandler([&](const Request&) {
        // Our own work, longer than the whole bound of the call it serves.
        Sleep(2 * kBoundMs);
        return Reply{};
    });
    const Clock::time_point start = Clock::now();
    const Answer answer = call(method::kCallBack, callBackPayload(1, 1, {}), kBoundMs);
    // Shows that the handler's whole sleep fell inside the call, so the bound really was
    // outlasted.
    EXPECT_GE(msSince(start), 2 * static_cast<long long>(kBoundMs));
    ASSERT_TRUE(answer.ok()) << answer.text();
    EXPECT_EQ(calledBack(answer).outcome, static_cast<std::uint32_t>(CallOutcome::answered));
}

TEST_F(QuickBoundWorkerTest, AHungWorkerGivesNoAnswerAtTheBoundAndEndsBounded) {
    Watchdog dog(kWatchMs, "a hung worker");
    // Taken from callBoundMs and not written out, so the checks below follow the bound this
    // process runs with.
    const DWORD bound = callBoundMs(CallKind::other);
    const Clock::time_point start = Clock::now();
    const Answer answer = call(method::kHang, {}, bound);
    EXPECT_EQ(answer.outcome, CallOutcome::noAnswer);
    EXPECT_STREQ(answer.text(), "no answer");
    // One millisecond of slack, as the wait and the clock need not round alike.
    EXPECT_GE(msSince(start), static_cast<long long>(bound) - 1);
    // Running into the bound ends the wait but not the process; that is left to end().
    EXPECT_FALSE(worker->ended());
    // Asked to quit, it cannot answer either: it is terminated.
    worker->end();
    EXPECT_TRUE(worker->ended());
}

// The first four bytes for kEchoAfter are a delay in milliseconds and the rest is echoed. With a
// delay of 600 and a bound of 100, the answer arrives about 500 ms after the call has given up.
TEST_F(WorkerTest, AnAnswerAfterItsBoundIsDroppedAsLateAndTheChannelGoesOn) {
    Watchdog dog(kWatchMs, "a late answer");
    WireWriter late;
    late.u32(600);
    late.u8(1);
    const Answer given = call(method::kEchoAfter, late.take(), 100);
    EXPECT_EQ(given.outcome, CallOutcome::noAnswer);
    // The late answer comes first, then this one's.
    const std::vector<std::uint8_t> payload = pattern(10);
    // The late answer carries one byte and this one ten, so a mix-up of the two would show in the
    // payload.
    const Answer next = call(method::kEcho, payload);
    ASSERT_TRUE(next.ok()) << next.text();
    EXPECT_EQ(next.payload, payload);
    EXPECT_EQ(channel().lateAnswers(), 1u);
    EXPECT_FALSE(channel().peerFaulty()) << "late is not faulty: " << channel().lastFault();
}

TEST_F(WorkerTest, AnAnswerWithinItsBoundIsTaken) {
    WireWriter soon;
    soon.u32(100);
    soon.u8(42);
    const Answer answer = call(method::kEchoAfter, soon.take(), 10000);
    ASSERT_TRUE(answer.ok()) << answer.text();
    // Only the byte behind the delay comes back.
    EXPECT_EQ(answer.payload, (std::vector<std::uint8_t>{42}));
}

TEST_F(WorkerTest, GarbageFromTheWorkerIsDroppedAndCountedAndTheChannelGoesOn) {
    Watchdog dog(kWatchMs, "garbage");
    int served = 0;
    channel().setHandler([&](const Request&) {
        ++served;
        return Reply{};
    });
    const Answer answer = call(method::kGarbage);
    ASSERT_TRUE(answer.ok()) << answer.text();
    WireReader reader(bytesOf(answer.payload));
    std::uint32_t written = 0;
    // The worker reports how many bad pieces it wrote. The fault count has to equal it exactly, so
    // that no piece slips by unnoticed and none is counted twice.
    reader.u32(written);
    ASSERT_TRUE(reader.end());
    // Keeps the equality below from passing on a worker that wrote little or nothing.
    EXPECT_GE(written, 10u);
    EXPECT_EQ(channel().faults(), written) << "last: " << channel().lastFault();
    EXPECT_TRUE(channel().peerFaulty());
    EXPECT_EQ(served, 0) << "no garbage was taken for a request";
    EXPECT_FALSE(channel().peerGone());

    // A payload of 2 MiB shows that longer messages still cross whole after the garbage, and the
    // last check that they add no faults.
    const std::vector<std::uint8_t> payload = pattern(2u << 20, 3);
    const Answer after = call(method::kEcho, payload);
    ASSERT_TRUE(after.ok()) << after.text();
    EXPECT_TRUE(after.payload == payload);
    EXPECT_EQ(channel().faults(), written);
}

// Counts each WM_APP and answers it with 77, a value the sender can recognise as coming from here.
// Messages sent while the window is being created arrive before the user data is set, so the
// pointer is read for WM_APP alone.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        auto* seen = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        seen->fetch_add(1);
        return 77;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WorkerTest, AMessageSentToTheWaitingThreadIsDispatchedMeanwhile) {
    Watchdog dog(kWatchMs, "a message sent during a call");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PendrelChannelTestWindow";
    RegisterClassW(&windowClass);
    // A message-only window is never shown and receives no broadcasts. It belongs to the thread
    // that creates it, so a message sent to it from another thread has to be dispatched on this
    // one.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<int> seen{0};
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));

    // The other thread sends as the call starts; the worker answers only well
    // after. Nothing but the call's wait dispatches on this thread.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> delivered{false};
    std::atomic<DWORD_PTR> result{0};
    std::thread sender([&] {
        WaitForSingleObject(go, INFINITE);
        DWORD_PTR answer = 0;
        // Blocks until the window's thread has handled the message. If the call's wait did not
        // dispatch, this would give up after 20 s or run only once the call was over.
        delivered = SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_NORMAL, 20000, &answer) != 0;
        result = answer;
    });
    // A delay of 1500 ms and nothing to echo: long enough for the message to arrive while the call
    // is still waiting.
    WireWriter later;
    later.u32(1500);
    // Set just before the call, so that the message is sent at about the time the wait begins.
    SetEvent(go);
    const Answer answer = call(method::kEchoAfter, later.take(), 20000);
    // The sender uses the window, the event and the locals by reference, so it is joined before
    // any of them goes. The assertion on the answer comes after the cleanup, because returning
    // early with a joinable thread would terminate the program.
    sender.join();
    CloseHandle(go);
    DestroyWindow(window);

    ASSERT_TRUE(answer.ok()) << answer.text();
    EXPECT_TRUE(delivered);
    // The value 77 shows that the reply of the window procedure reached the sender, and the count
    // of 1 that the message was handled once.
    EXPECT_EQ(result.load(), 77u);
    EXPECT_EQ(seen.load(), 1);
}

} // namespace
