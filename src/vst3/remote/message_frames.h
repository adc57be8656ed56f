// How a message crosses the channel: as frames of at most a frame's size, one
// pipe message each, so a payload of any size up to kMaxPayloadBytes crosses
// through a pipe's buffers and a reader's fixed buffer, and no pipe message is
// ever larger than the reader is ready for.
//
// The first frame of a message is its head and the payload's first bytes;
// each next frame (a continuation) names the message and carries the next
// bytes. The frames of two messages may interleave: a call made while a long
// message is half sent (from a message dispatched meanwhile) sends its own
// whole. They are told apart by kind and id.
//
//   start:        u8 kind (1 request, 2 answer), u8 0, u16 0,
//                 u32 object (answer: status), u32 method (answer: 0),
//                 u64 id, u64 payload bytes, then bytes
//   continuation: u8 3, u8 kind, u16 0, u32 0, u64 id, then bytes (at least one)
//
// The assembler takes frames as the other process wrote them: every field is
// checked, and a frame that does not fit is refused (with the message it
// belonged to) and takes nothing else down.
//
// Platform-free: it is also built natively and tested under the sanitizers.
#pragma once

#include "vst3/remote/wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pendrel::remote {

enum class MessageKind : std::uint8_t { request = 1, answer = 2 };

struct MessageHead {
    MessageKind kind = MessageKind::request;
    std::uint64_t id = 0;
    std::uint32_t object = 0; // a request's
    std::uint32_t method = 0; // a request's
    std::uint32_t status = 0; // an answer's
    std::uint64_t payloadBytes = 0;
};

struct Message {
    MessageHead head;
    std::vector<std::uint8_t> payload;
};

constexpr std::size_t kStartHeadBytes = 28;
constexpr std::size_t kContinuationHeadBytes = 16;
// The channel's frame: measured under Wine, a pipe carries a megabyte in one
// message in about 3 ms, and in 64 KiB messages in about half as much again.
constexpr std::size_t kFrameBytes = std::size_t{1} << 20;

// The frames of one message, made one at a time. Borrows the payload: it
// must stay until the last frame is made.
class FrameWriter {
public:
    FrameWriter(const MessageHead& message, Bytes lent, std::size_t largestFrame = kFrameBytes);

    bool done() const { return started && sent == payload.size; }
    // The next frame, into `frame` (whose memory is reused).
    void next(std::vector<std::uint8_t>& frame);

private:
    MessageHead head;
    Bytes payload;
    std::size_t frameBytes;
    std::size_t sent = 0;
    bool started = false;
};

class MessageAssembler {
public:
    // The messages in progress at once: one per call nested in another, and
    // deeper than the channel lets calls nest no peer goes.
    static constexpr std::size_t kMaxInProgress = 64;

    enum class Took {
        partial,  // a frame of a message not yet whole
        complete, // the frame completed a message: it is in `complete`
        unheld,   // the frame completed a message whose payload could not be held
                  // (no memory): `complete` holds its head alone, to refuse it
        refused,  // the frame is not one: dropped, and with it the message it
                  // belonged to; refusal() says why
    };

    explicit MessageAssembler(std::size_t largestFrame = kFrameBytes) : frameBytes(largestFrame) {}

    Took take(Bytes frame, Message& complete);
    const char* refusal() const { return why; }
    std::size_t inProgress() const { return partials.size(); }

private:
    Took refuse(const char* reason);
    Took start(Bytes frame, Message& complete);
    Took continuation(Bytes frame, Message& complete);
    struct Partial {
        Message message;
        std::uint64_t received = 0;
        bool held = true; // false once its payload found no memory: the rest is only counted
    };
    // The message in progress of that kind and id, or partials.end().
    std::vector<Partial>::iterator find(MessageKind kind, std::uint64_t id);
    static void append(Partial& partial, const std::uint8_t* data, std::size_t size);
    static Took finish(Partial& partial, Message& complete);

    std::size_t frameBytes;
    std::vector<Partial> partials;
    const char* why = nullptr;
};

} // namespace pendrel::remote
