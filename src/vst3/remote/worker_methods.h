// What a worker answers of itself: the methods of its object 0, the worker.
// The plug-in's objects, which the proxies call, come after it.
//
// The self-test methods make a worker behave as a plug-in's faults make it
// behave (answer late, call back, crash, hang, end, write garbage), so the
// channel's handling of each is tested against a real process.
#pragma once

#include <cstdint>

namespace pendrel::remote {

// Changes whenever a message of the two sides changes: a worker of another
// release beside Pendrel.ae is not talked to.
constexpr std::uint32_t kProtocolVersion = 1;

constexpr std::uint32_t kWorkerObject = 0;

namespace worker_method {
// Answers u32 protocol version, u32 its process id.
constexpr std::uint32_t kHello = 1;
// Answers, then ends (exit code kWorkerExitAsked).
constexpr std::uint32_t kQuit = 2;

// Self-test methods.
// Answers the payload as it came.
constexpr std::uint32_t kEcho = 16;
// Payload u32 ms, then bytes: waits that long without reading, then answers
// the bytes.
constexpr std::uint32_t kEchoAfter = 17;
// Payload u32 object, u32 method, bytes: calls the caller with them (the
// other-call bound) from inside this request, once, and answers u32 outcome
// (CallOutcome), u32 status, then the answer's payload as a byte block.
constexpr std::uint32_t kCallBack = 18;
// Faults (an access violation) inside the request.
constexpr std::uint32_t kCrash = 19;
// Never answers, never reads again.
constexpr std::uint32_t kHang = 20;
// Payload u32 exit code: ends the process at once, unanswered.
constexpr std::uint32_t kExit = 21;
// Writes frames of garbage to the caller, then answers u32 how many.
constexpr std::uint32_t kGarbage = 22;
// Answers u64 the value of its end of the channel in its own process: a test
// that holds that end open too sees the worker's end by its process alone.
constexpr std::uint32_t kPipeHandle = 23;
} // namespace worker_method

// How a worker's process ends by itself.
constexpr unsigned kWorkerExitAsked = 0;
constexpr unsigned kWorkerExitBadCommandLine = 2;
constexpr unsigned kWorkerExitChannelBroken = 3;

} // namespace pendrel::remote
