// A duplex message channel between Pendrel and one worker process: a named
// pipe in message mode with overlapped I/O (see message_frames.h for how a
// message crosses). Requests carry an id, an object, a method and a payload;
// an answer carries its request's id, a status and a payload.
//
// Why a pipe and not shared memory with events: window-thread calls are rare,
// and a pipe gives what a channel needs without our code: messages with
// their bounds, both directions at once with the system's buffers, and a
// break the moment the peer's last handle goes. Under Wine a round trip costs
// about 400 us against about 100 us for an event handshake (bench/remote,
// pendrel_remote_bench); on Windows both are tens of microseconds.
//
// One thread owns a channel, the one that made it: in Pendrel the window
// thread, in the worker its main thread. It alone calls, serves and pumps.
// While `call` waits for its answer it
//   - dispatches the messages other threads and processes *send* to it (our
//     windows and the worker's are parented to each other and exchange sent
//     messages: a thread that did not would deadlock with the worker's),
//   - serves the requests the peer makes meanwhile (a request served may make
//     calls of its own, to a depth of kMaxDepth),
//   - watches the peer's process: a peer that ended ends the wait at once,
//     "peer gone"; a bound passed ends it, "no answer". The bound counts the
//     peer's time: what our side spends serving and dispatching is added to it.
// A call that gave up forgets its id; an answer to it that comes late is
// dropped.
//
// Everything from the peer is untrusted. A frame or message that does not
// parse, or an answer to no call, is dropped and counted: the channel then
// says the peer is faulty (peerFaulty), and goes on.
#pragma once

#include "base/thread_annotations.h"
#include "vst3/remote/message_frames.h"
#include "vst3/remote/pipe_end.h"
#include "vst3/remote/scoped_handle.h"
#include "vst3/remote/wire.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pendrel::remote {

struct Request {
    std::uint32_t object = 0;
    std::uint32_t method = 0;
    Bytes payload; // lent for the call
};

// The statuses the channel itself answers with; a handler's own are below.
constexpr std::uint32_t kStatusOk = 0;
constexpr std::uint32_t kStatusUnknownMethod = 0xFFFFFFFE; // no handler knows it
constexpr std::uint32_t kStatusRefused = 0xFFFFFFFF;       // the request could not be taken

struct Reply {
    std::uint32_t status = kStatusOk;
    std::vector<std::uint8_t> payload;
};

enum class CallOutcome {
    answered, // the peer answered: its status and payload
    peerGone, // the peer's process ended, or its pipe broke
    noAnswer, // the bound passed
    refused,  // the request could not be sent or taken (wrong thread, too
              // deep, too large, no memory, or the peer refused it)
};
// "answered", "peer gone", "no answer", "refused".
const char* outcomeText(CallOutcome outcome);

struct Answer {
    CallOutcome outcome = CallOutcome::refused;
    std::uint32_t status = kStatusRefused;
    std::vector<std::uint8_t> payload;

    bool answered() const { return outcome == CallOutcome::answered; }
    bool ok() const { return answered() && status == kStatusOk; }
    const char* text() const { return outcomeText(outcome); }
};

// The thread that owns a channel, as a role the thread-safety analysis checks.
class PENDREL_CAPABILITY("role") ChannelOwner {
public:
    ChannelOwner() : id(GetCurrentThreadId()) {}
    bool here() const { return GetCurrentThreadId() == id; }
    // Builds with PENDREL_THREAD_CHECKS stop the program when another thread
    // uses the channel; others go on (and calls and pumps refuse).
    void check(const char* use) const PENDREL_ASSERT_CAPABILITY(this) {
#ifdef PENDREL_THREAD_CHECKS
        if (!here()) {
            wrongThread(use);
        }
#else
        (void)use;
#endif
    }

private:
    [[noreturn]] void wrongThread(const char* use) const;

    const DWORD id;
};

class Channel {
public:
    using Handler = std::function<Reply(const Request& request)>;

    // Calls and serves nested in each other at most this deep; a request
    // beyond is refused.
    static constexpr int kMaxDepth = 16;

    // Takes our end of a connected pipe (overlapped, message mode). The peer's
    // process is watched through a handle of our own (null: only the pipe
    // tells). The calling thread becomes the owner.
    Channel(ScopedHandle pipe, HANDLE peerProcess);
    ~Channel(); // close(); on the owner thread
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // What serves the peer's requests (none: each is answered
    // kStatusUnknownMethod). A handler throws nothing: one that does refuses
    // the request. It may call, pump or close the channel, never destroy it.
    void setHandler(Handler handler);

    // Sends the request and waits for its answer, at most `boundMs` of the
    // peer's time (INFINITE: no bound), serving and dispatching meanwhile.
    Answer call(const Request& request, DWORD boundMs);

    // Serves what has arrived, without waiting for more. False once the peer
    // is gone.
    bool pump();
    // Signalled when there may be something to pump: an owner's loop that
    // waits on it and pumps serves every request the peer makes on its own.
    HANDLE arrivals() const;

    // Waits, at most `boundMs`, until what was sent is in the pipe: a side
    // that ends right after its last answer flushes first, or the system
    // cancels the answer's write with the process. False when it is not.
    bool flush(DWORD boundMs);

    // Closes our end: the peer sees the pipe break; every call after is
    // "peer gone".
    void close();

    bool peerGone() const;
    bool peerFaulty() const;
    // How many frames or messages of the peer's were dropped, and why the last.
    std::uint64_t faults() const;
    std::string lastFault() const;
    // Answers that came after their call had given up.
    std::uint64_t lateAnswers() const;
    // For a handler whose request's payload did not parse: counts as a fault.
    void reportPeerFault(const char* what);

private:
    struct Waiting;
    class Deadline;
    struct Arrival {
        Message message;
        bool unheld = false; // a request or answer too large for our memory
    };

    // What the send of one message came to.
    enum class Sent { done, gone, late };

    Sent send(const MessageHead& head, Bytes payload, Deadline& deadline);
    CallOutcome awaitAnswer(Waiting& waiting, Deadline& deadline);
    // Takes one arrival out of the inbox: an answer to its call, a request
    // served. Returns the time spent serving.
    std::chrono::steady_clock::duration handleArrival();
    void serve(Message& request, bool unheld);
    void answer(std::uint64_t id, std::uint32_t status, Bytes payload);
    // Takes whatever I/O has ended: frames into messages, writes done.
    void takeIo(std::size_t maxFrames);
    void takeFrame(Bytes frame);
    // Waits once for I/O, the peer or a sent message, at most to `deadline`;
    // returns the time spent dispatching.
    std::chrono::steady_clock::duration waitOnce(const Deadline& deadline, bool forWrite);
    void fault(const char* what);
    void markGone();
    Waiting* waitingFor(std::uint64_t id);
    static void settle(Waiting& call, Arrival& answer);

    ChannelOwner owner;
    PipeEnd pipe PENDREL_GUARDED_BY(owner);
    ScopedHandle peerProcess PENDREL_GUARDED_BY(owner);
    Handler handler PENDREL_GUARDED_BY(owner);
    MessageAssembler assembler PENDREL_GUARDED_BY(owner);

    std::deque<Arrival> inbox PENDREL_GUARDED_BY(owner);
    // The calls waiting, innermost last (each lives on its caller's stack).
    std::vector<Waiting*> waiting PENDREL_GUARDED_BY(owner);
    // Ids of calls that gave up, the latest few: an answer to one is late,
    // not a fault.
    std::deque<std::uint64_t> abandoned PENDREL_GUARDED_BY(owner);
    std::uint64_t nextId PENDREL_GUARDED_BY(owner) = 1;
    int depth PENDREL_GUARDED_BY(owner) = 0;
    bool gone PENDREL_GUARDED_BY(owner) = false;
    std::uint64_t faultCount PENDREL_GUARDED_BY(owner) = 0;
    std::uint64_t lateCount PENDREL_GUARDED_BY(owner) = 0;
    std::string faultText PENDREL_GUARDED_BY(owner);
};

} // namespace pendrel::remote
