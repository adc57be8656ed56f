/*
 * Carries calls in both directions over one message-mode pipe, all on the thread that made the
 * channel. Reading goes through takeIo, which turns frames into messages in `inbox`; handleArrival
 * then takes them out one by one, matching an answer to its Waiting record and handing a request
 * to the handler. call and pump drive that loop, while send and flush read frames but leave the
 * inbox unserved. Handlers and window procedures run inside these waits and may call or pump
 * again, so `inbox`, `waiting`, `depth` and `gone` can change across a wait or a serve, and the
 * loops test them afresh.
 */
#include "vst3/remote/channel.h"

#include "vst3/remote/call_bounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pendrel::remote {
namespace {

using Clock = std::chrono::steady_clock;

// Given-up ids kept to tell a late answer from a stray one.
constexpr std::size_t kAbandonedKept = 256;
// Frames taken, and arrivals served, at one go: a peer that never stops
// sending cannot keep the owner's loop from its own messages.
constexpr std::size_t kFramesAtOnce = 64;
// Each round may read 64 frames but serves one arrival, so a pump reads at most 64 * 64 = 4096
// frames and serves at most 64 arrivals; what is left stays in the inbox.
constexpr int kRoundsPerPump = 64;
// No bound on what a dead peer left in the pipe.
constexpr std::size_t kAllFrames = std::numeric_limits<std::size_t>::max();

} // namespace

const char* outcomeText(CallOutcome outcome) {
    switch (outcome) {
    case CallOutcome::answered:
        return "answered";
    case CallOutcome::peerGone:
        return "peer gone";
    case CallOutcome::noAnswer:
        return "no answer";
    case CallOutcome::refused:
        return "refused";
    }
    return "refused";
}

void ChannelOwner::wrongThread(const char* use) const {
    std::fprintf(stderr, "pendrel: %s on thread %lu; the channel belongs to thread %lu\n", use,
                 static_cast<unsigned long>(GetCurrentThreadId()), static_cast<unsigned long>(id));
    // abort() need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// One call's record. A nested call or pump may be the one that fills it in: the outer call's loop
// then finds `answered` set when control comes back to it.
struct Channel::Waiting {
    std::uint64_t id = 0;
    bool answered = false;
    bool unheld = false; // its answer was too large for our memory
    std::uint32_t status = 0;
    std::vector<std::uint8_t> payload;
};

// An end point that moves later as our side spends time. One Deadline covers both the sending of a
// request and the wait for its answer.
class Channel::Deadline {
public:
    explicit Deadline(DWORD boundMs)
        : unbounded(boundMs == INFINITE), end(Clock::now() + std::chrono::milliseconds(boundMs)) {}

    bool passed() const { return !unbounded && Clock::now() >= end; }
    DWORD remainingMs() const {
        if (unbounded) {
            return INFINITE;
        }
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) {
            return 0;
        }
        // Rounded up: a wait that ends before the deadline only waits again.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // With 4.2 ms left this gives 5. The cap matters because extend can push the end beyond
        // what a DWORD holds, and a result equal to INFINITE would turn a bounded wait into an
        // endless one.
        return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    }
    // Time our side spent is not the peer's.
    void extend(Clock::duration spent) { end += spent; }

private:
    bool unbounded;
    Clock::time_point end;
};

Channel::Channel(ScopedHandle pipeHandle, HANDLE peer) : pipe(std::move(pipeHandle), kFrameBytes) {
    HANDLE own = nullptr;
    // SYNCHRONIZE is all that waiting needs, and the caller keeps its own handle. If the
    // duplication fails, peerProcess stays empty and waitOnce leaves it out.
    if (peer != nullptr && DuplicateHandle(GetCurrentProcess(), peer, GetCurrentProcess(), &own,
                                           SYNCHRONIZE, FALSE, 0)) {
        peerProcess = ScopedHandle(own);
    }
    // A pipe broken from the start makes the first call return peerGone without sending.
    gone = pipe.broken();
}

Channel::~Channel() {
    close();
}

void Channel::setHandler(Handler served) {
    owner.check("Channel::setHandler");
    handler = std::move(served);
}

HANDLE Channel::arrivals() const {
    owner.check("Channel::arrivals");
    return pipe.readEvent();
}

bool Channel::peerGone() const {
    owner.check("Channel::peerGone");
    return gone;
}

bool Channel::peerFaulty() const {
    owner.check("Channel::peerFaulty");
    return faultCount > 0;
}

std::uint64_t Channel::faults() const {
    owner.check("Channel::faults");
    return faultCount;
}

std::string Channel::lastFault() const {
    owner.check("Channel::lastFault");
    return faultText;
}

std::uint64_t Channel::lateAnswers() const {
    owner.check("Channel::lateAnswers");
    return lateCount;
}

void Channel::reportPeerFault(const char* what) {
    owner.check("Channel::reportPeerFault");
    fault(what);
}

// The text is copied into `faultText`, so the caller's string need not outlive this call. The
// count only grows; the text is that of the latest fault.
void Channel::fault(const char* what) {
    owner.check("Channel::fault");
    ++faultCount;
    faultText = what != nullptr ? what : "fault";
}

// One way: nothing sets `gone` back to false. The inbox is kept, so an answer that came before the
// break can still settle its call.
void Channel::markGone() {
    owner.check("Channel::markGone");
    gone = true;
}

void Channel::close() {
    owner.check("Channel::close");
    pipe.close();
    markGone();
}

// Searches at most kMaxDepth entries, since call refuses to nest deeper. The record found may
// already be answered, so the caller must test that; null means no call in progress has this id.
Channel::Waiting* Channel::waitingFor(std::uint64_t id) {
    owner.check("Channel::waitingFor");
    for (Waiting* call : waiting) {
        if (call->id == id) {
            return call;
        }
    }
    return nullptr;
}

// Moves the payload out, so the arrival is fit only to be discarded afterwards.
void Channel::settle(Waiting& call, Arrival& answer) {
    call.answered = true;
    call.unheld = answer.unheld;
    call.status = answer.message.head.status;
    call.payload = std::move(answer.message.payload);
}

void Channel::takeFrame(Bytes frame) {
    owner.check("Channel::takeFrame");
    Message message;
    switch (assembler.take(frame, message)) {
    case MessageAssembler::Took::partial:
        return;
    case MessageAssembler::Took::complete:
        inbox.push_back(Arrival{std::move(message), false});
        return;
    // Queued despite the lost payload, because its head still matters: the id lets a request be
    // refused, or a waiting call end now instead of at its bound.
    case MessageAssembler::Took::unheld:
        inbox.push_back(Arrival{std::move(message), true});
        return;
    case MessageAssembler::Took::refused:
        fault(assembler.refusal());
        return;
    }
}

void Channel::takeIo(std::size_t maxFrames) {
    owner.check("Channel::takeIo");
    for (std::size_t taken = 0; taken < maxFrames; ++taken) {
        Bytes frame;
        const PipeEnd::Read read = pipe.read(frame);
        if (read == PipeEnd::Read::frame) {
            takeFrame(frame);
            continue;
        }
        // Counts towards `maxFrames` like a good frame, so a run of oversize ones ends the loop
        // too.
        if (read == PipeEnd::Read::oversize) {
            fault("frame larger than a frame");
            continue;
        }
        break;
    }
    pipe.writing(); // takes a write that ended
    // Tested after the reads, so frames read before the break are already in the inbox.
    if (pipe.broken()) {
        markGone();
    }
}

Clock::duration Channel::waitOnce(const Deadline& deadline, bool forWrite) {
    owner.check("Channel::waitOnce");
    takeIo(kFramesAtOnce);
    // A sender ignores a filled inbox because it does not serve it: returning for that would make
    // its loop spin until the write ended. A true result from armReadEvent means there is already
    // something to read, so sleeping is skipped.
    if (gone || (!forWrite && !inbox.empty()) || pipe.armReadEvent()) {
        return Clock::duration::zero();
    }
    HANDLE handles[3];
    DWORD count = 0;
    handles[count++] = pipe.readEvent();
    if (pipe.writing()) {
        handles[count++] = pipe.writeEvent();
    }
    // Index 1 or 2, depending on whether a write is under way. The wait reports the lowest
    // signalled index, so pipe events come before the process's end.
    const DWORD peerIndex = count;
    if (peerProcess) {
        handles[count++] = peerProcess.get();
    }
    const DWORD remaining = deadline.remainingMs();
    DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, remaining, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0 + count) {
        const Clock::time_point start = Clock::now();
        MSG message;
        // The peek delivers sent messages from within the call and leaves posted ones in the
        // queue. Window procedures run here and may re-enter the channel; the time they take is
        // returned so that the caller can extend its deadline.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        return Clock::now() - start;
    }
    if (result == WAIT_FAILED) {
        // No message queue to watch (should not happen): wait plainly.
        result = WaitForMultipleObjects(count, handles, FALSE, remaining);
    }
    if (peerProcess && result == WAIT_OBJECT_0 + peerIndex) {
        // What it wrote before it ended is still in the pipe: taken first.
        takeIo(kAllFrames);
        // The process's end decides even if the pipe is not broken yet, as when another process
        // still holds a handle to the peer's end.
        markGone();
    }
    return Clock::duration::zero();
}

Channel::Sent Channel::send(const MessageHead& head, Bytes payload, Deadline& deadline) {
    owner.check("Channel::send");
    FrameWriter frames(head, payload);
    while (!frames.done()) {
        // One write at a time: a send nested in another (made from a message
        // dispatched while that one waited) waits for the frame under way.
        for (;;) {
            takeIo(kFramesAtOnce);
            if (gone) {
                return Sent::gone;
            }
            if (!pipe.writing()) {
                break;
            }
            // Looked at only while a write is under way: with a bound of 0, a one-frame message
            // still goes out if the pipe is free.
            if (deadline.passed()) {
                return Sent::late;
            }
            deadline.extend(waitOnce(deadline, true));
        }
        // The buffer belongs to the overlapped write until that ends, which is why the loop above
        // must finish first.
        frames.next(pipe.writeBuffer());
        if (!pipe.startWrite()) {
            markGone();
            return Sent::gone;
        }
    }
    // The last frame's write has started but may not have ended; flush waits for that.
    return Sent::done;
}

void Channel::answer(std::uint64_t id, std::uint32_t status, Bytes payload) {
    owner.check("Channel::answer");
    MessageHead head;
    head.kind = MessageKind::answer;
    head.id = id;
    head.status = status;
    // An oversize reply becomes a refusal, so the peer's call ends at once instead of running to
    // its bound.
    if (payload.size > kMaxPayloadBytes) {
        head.status = kStatusRefused;
        payload = Bytes{};
    }
    // A peer that takes nothing for a call's bound has given up on it.
    Deadline deadline(callBoundMs(CallKind::other));
    send(head, payload, deadline);
}

void Channel::serve(Message& request, bool unheld) {
    owner.check("Channel::serve");
    const MessageHead& head = request.head;
    // `depth` counts calls and serves together, which bounds the stack. At depth 15 a request is
    // still served and raises it to 16; a call made by its handler is then refused.
    if (unheld || depth >= kMaxDepth) {
        answer(head.id, kStatusRefused, Bytes{});
        return;
    }
    Reply reply{kStatusUnknownMethod, {}};
    if (handler) {
        // Its own copy: a handler may set another while it runs.
        const Handler current = handler;
        ++depth;
        try {
            reply = current(Request{head.object, head.method, bytesOf(request.payload)});
        } catch (...) {
            // Catching everything keeps `depth` balanced and still gives the peer an answer.
            reply = Reply{kStatusRefused, {}};
        }
        --depth;
    }
    answer(head.id, reply.status, bytesOf(reply.payload));
}

Clock::duration Channel::handleArrival() {
    owner.check("Channel::handleArrival");
    // Moved out and popped before serving, since the handler may change the inbox. The payload
    // lent to it lives in this local until serve returns.
    Arrival arrival = std::move(inbox.front());
    inbox.pop_front();
    const MessageHead& head = arrival.message.head;
    if (head.kind == MessageKind::answer) {
        Waiting* call = waitingFor(head.id);
        if (call != nullptr && !call->answered) {
            settle(*call, arrival);
            return Clock::duration::zero();
        }
        const auto late = std::find(abandoned.begin(), abandoned.end(), head.id);
        if (call == nullptr && late != abandoned.end()) {
            // Forgotten once matched, so a second answer with the same id counts as a fault.
            abandoned.erase(late);
            ++lateCount;
        } else {
            fault(call != nullptr ? "answer given twice" : "answer to no call");
        }
        return Clock::duration::zero();
    }
    if (gone) {
        return Clock::duration::zero(); // no one to answer
    }
    const Clock::time_point start = Clock::now();
    serve(arrival.message, arrival.unheld);
    return Clock::now() - start;
}

// The order of the tests is the rule here. `answered` comes first because nested work may have
// settled the call; the inbox comes before `gone`, so a peer that answers and then exits still
// counts as having answered.
CallOutcome Channel::awaitAnswer(Waiting& call, Deadline& deadline) {
    owner.check("Channel::awaitAnswer");
    for (;;) {
        if (call.answered) {
            return CallOutcome::answered;
        }
        if (!inbox.empty()) {
            deadline.extend(handleArrival());
            continue;
        }
        if (gone) {
            return CallOutcome::peerGone;
        }
        if (deadline.passed()) {
            // An answer that came by the deadline counts, even one behind
            // requests not served yet.
            takeIo(kFramesAtOnce);
            const auto answer =
                std::find_if(inbox.begin(), inbox.end(), [&](const Arrival& arrival) {
                    return arrival.message.head.kind == MessageKind::answer &&
                           arrival.message.head.id == call.id;
                });
            if (answer == inbox.end()) {
                return CallOutcome::noAnswer;
            }
            // Taken out of turn: requests ahead of it stay in the inbox for a later pump.
            settle(call, *answer);
            inbox.erase(answer);
            return CallOutcome::answered;
        }
        deadline.extend(waitOnce(deadline, false));
    }
}

Answer Channel::call(const Request& request, DWORD boundMs) {
    owner.check("Channel::call");
    Answer result;
    // Returning the untouched result means refused, its default outcome. here() is tested first,
    // so another thread does not get as far as reading `depth`.
    if (!owner.here() || depth >= kMaxDepth || request.payload.size > kMaxPayloadBytes) {
        return result;
    }
    if (gone) {
        result.outcome = CallOutcome::peerGone;
        return result;
    }
    Waiting call;
    call.id = nextId++;
    MessageHead head;
    head.kind = MessageKind::request;
    head.id = call.id;
    head.object = request.object;
    head.method = request.method;

    ++depth;
    // Registered before sending: a window procedure run during the send may pump, and the answer
    // would otherwise count as one to no call.
    waiting.push_back(&call);
    Deadline deadline(boundMs);
    CallOutcome outcome = CallOutcome::refused;
    switch (send(head, request.payload, deadline)) {
    case Sent::done:
        outcome = awaitAnswer(call, deadline);
        break;
    case Sent::gone:
        outcome = CallOutcome::peerGone;
        break;
    case Sent::late:
        outcome = CallOutcome::noAnswer;
        break;
    }
    // Calls nest strictly on one thread, so by now this record is the last one again.
    waiting.pop_back();
    --depth;

    if (outcome == CallOutcome::noAnswer) {
        abandoned.push_back(call.id);
        // The 257th id pushes out the oldest; an answer to that one is then counted as a fault.
        if (abandoned.size() > kAbandonedKept) {
            abandoned.pop_front();
        }
    }
    // These frames have already left the pipe, so the event would not be signalled for them by
    // itself.
    if (!inbox.empty()) {
        // What came behind the answer waits for the owner's next pump.
        SetEvent(pipe.readEvent());
    }
    // The status kStatusRefused is reserved: a handler that returns it makes the caller see a
    // refused call, not an answer. kStatusUnknownMethod stays an answer, though not an ok one.
    if (outcome == CallOutcome::answered && (call.unheld || call.status == kStatusRefused)) {
        outcome = CallOutcome::refused;
    }
    result.outcome = outcome;
    if (outcome == CallOutcome::answered) {
        result.status = call.status;
        result.payload = std::move(call.payload);
    }
    return result;
}

bool Channel::flush(DWORD boundMs) {
    owner.check("Channel::flush");
    if (!owner.here()) {
        return false;
    }
    Deadline deadline(boundMs);
    for (;;) {
        takeIo(kFramesAtOnce);
        if (!pipe.writing()) {
            // The write may have ended because the pipe broke, so its end alone is not success.
            return !gone;
        }
        if (gone || deadline.passed()) {
            return false;
        }
        deadline.extend(waitOnce(deadline, true));
    }
}

bool Channel::pump() {
    owner.check("Channel::pump");
    if (!owner.here()) {
        return false;
    }
    for (int round = 0; round < kRoundsPerPump; ++round) {
        takeIo(kFramesAtOnce);
        // Served before `gone` is looked at, so the inbox is drained even after the peer has
        // ended; handleArrival drops requests then, but still settles answers.
        if (!inbox.empty()) {
            handleArrival();
            continue;
        }
        if (gone) {
            return false;
        }
        if (!pipe.armReadEvent()) {
            return true; // nothing more: the event tells of the next
        }
    }
    // More keeps coming: the rest at the next pump, after the owner's messages.
    SetEvent(pipe.readEvent());
    return !gone;
}

} // namespace pendrel::remote
