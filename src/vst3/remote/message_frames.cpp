/*
 * Cuts a message into frames and joins frames into messages again. FrameWriter::next() is called
 * until done(): it makes a start frame, then continuations, from a payload it only borrows. On the
 * reading side take() sends each frame by its first byte to start() or continuation(). Unfinished
 * messages wait in `partials` until the bytes received reach the size their head announced. A
 * refusal leaves its reason in `why`, which the next take() clears.
 */
#include "vst3/remote/message_frames.h"

#include <algorithm>
#include <new>

namespace pendrel::remote {
namespace {

// Shares the first byte of a frame with the MessageKind values, so it must stay different from
// both.
constexpr std::uint8_t kContinuation = 3;

bool isKind(std::uint8_t byte) {
    return byte == static_cast<std::uint8_t>(MessageKind::request) ||
           byte == static_cast<std::uint8_t>(MessageKind::answer);
}

// What a payload reserves at first: a peer's word alone (its payload's size)
// holds no more of our memory than this until the bytes come.
constexpr std::size_t kFirstReserve = std::size_t{4} << 20;

} // namespace

FrameWriter::FrameWriter(const MessageHead& message, Bytes lent, std::size_t largestFrame)
    : head(message), payload(lent), frameBytes(largestFrame) {
    // Whatever size the caller's head held is replaced, so the size announced is the size sent.
    head.payloadBytes = payload.size;
}

// Call only while done() is false: one call more would make a continuation without bytes, which
// the assembler refuses. An empty payload still takes one call. `frameBytes` must be above the
// start head's 28 bytes, or `room` wraps round.
void FrameWriter::next(std::vector<std::uint8_t>& frame) {
    WireWriter header;
    std::size_t room = 0;
    if (!started) {
        header.u8(static_cast<std::uint8_t>(head.kind));
        header.u8(0);
        header.u16(0);
        const bool request = head.kind == MessageKind::request;
        header.u32(request ? head.object : head.status);
        header.u32(request ? head.method : 0);
        header.u64(head.id);
        header.u64(head.payloadBytes);
        room = frameBytes - kStartHeadBytes;
        started = true;
    } else {
        header.u8(kContinuation);
        header.u8(static_cast<std::uint8_t>(head.kind));
        header.u16(0);
        header.u32(0);
        header.u64(head.id);
        room = frameBytes - kContinuationHeadBytes;
    }
    // With 1 MiB frames and a payload of 1048576 bytes, the start frame carries 1048576 - 28 =
    // 1048548 and one continuation the last 28, in a frame of 44 bytes.
    const std::size_t part = std::min(room, payload.size - sent);
    frame.assign(header.data().begin(), header.data().end());
    frame.insert(frame.end(), payload.data + sent, payload.data + sent + part);
    sent += part;
}

MessageAssembler::Took MessageAssembler::refuse(const char* reason) {
    why = reason;
    return Took::refused;
}

std::vector<MessageAssembler::Partial>::iterator MessageAssembler::find(MessageKind kind,
                                                                        std::uint64_t id) {
    return std::find_if(partials.begin(), partials.end(), [&](const Partial& partial) {
        return partial.message.head.kind == kind && partial.message.head.id == id;
    });
}

// Both callers have checked that `size` is no more than the message still lacks, so `needed` never
// passes the announced size.
void MessageAssembler::append(Partial& partial, const std::uint8_t* data, std::size_t size) {
    partial.received += size;
    if (!partial.held) {
        return;
    }
    std::vector<std::uint8_t>& payload = partial.message.payload;
    const std::size_t needed = payload.size() + size;
    try {
        if (needed > payload.capacity()) {
            const auto whole = static_cast<std::size_t>(partial.message.head.payloadBytes);
            const std::size_t doubled = std::max(payload.capacity() * 2, kFirstReserve);
            // Room grows by doubling, capped at the announced size: a 10 MiB payload reserves 4,
            // then 8, then 10 MiB, while one of 100 bytes reserves just 100.
            payload.reserve(std::min(whole, std::max(doubled, needed)));
        }
        payload.insert(payload.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        // Gives back what was held, but the message stays in progress: its later frames still find
        // it and are counted, and finish() reports it as unheld.
        payload = std::vector<std::uint8_t>();
        partial.held = false;
    }
}

// Moves the payload out, so the partial is of no use afterwards; continuation() erases it next.
MessageAssembler::Took MessageAssembler::finish(Partial& partial, Message& complete) {
    if (!partial.held) {
        complete = Message{partial.message.head, {}};
        return Took::unheld;
    }
    complete = std::move(partial.message);
    return Took::complete;
}

MessageAssembler::Took MessageAssembler::take(Bytes frame, Message& complete) {
    why = nullptr;
    // Must come before the first byte is looked at.
    if (frame.size == 0) {
        return refuse("empty frame");
    }
    if (frame.size > frameBytes) {
        return refuse("frame larger than a frame");
    }
    if (isKind(frame.data[0])) {
        return start(frame, complete);
    }
    if (frame.data[0] == kContinuation) {
        return continuation(frame, complete);
    }
    return refuse("unknown frame");
}

MessageAssembler::Took MessageAssembler::start(Bytes frame, Message& complete) {
    WireReader reader(frame);
    std::uint8_t kind = 0;
    std::uint8_t zero8 = 0;
    std::uint16_t zero16 = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    Partial partial;
    MessageHead& head = partial.message.head;
    reader.u8(kind);
    reader.u8(zero8);
    reader.u16(zero16);
    reader.u32(first);
    reader.u32(second);
    reader.u64(head.id);
    // Only the last read is tested: a frame shorter than the 28 bytes of the head cannot satisfy
    // it.
    if (!reader.u64(head.payloadBytes)) {
        return refuse("truncated head");
    }
    head.kind = static_cast<MessageKind>(kind);
    const bool request = head.kind == MessageKind::request;
    if (zero8 != 0 || zero16 != 0 || (!request && second != 0)) {
        return refuse("reserved field set");
    }
    if (request) {
        head.object = first;
        head.method = second;
    } else {
        head.status = first;
    }
    if (head.payloadBytes > kMaxPayloadBytes) {
        return refuse("payload larger than a message holds");
    }
    const std::size_t carried = reader.remaining();
    if (carried > head.payloadBytes) {
        return refuse("frame past its message");
    }
    // Looked up before the limit below, so a repeated start drops the earlier message even when 64
    // are in progress.
    const auto restarted = find(head.kind, head.id);
    if (restarted != partials.end()) {
        // The first one will never be whole: it goes, the frame is refused.
        partials.erase(restarted);
        return refuse("message started again");
    }
    // A message whole in its start frame is never stored, so it passes even when the list is full.
    if (carried < head.payloadBytes && partials.size() >= kMaxInProgress) {
        return refuse("too many messages in progress");
    }
    append(partial, frame.data + kStartHeadBytes, carried);
    // Also true at once for an empty payload, with 0 of 0 bytes received.
    if (partial.received == head.payloadBytes) {
        return finish(partial, complete);
    }
    partials.push_back(std::move(partial));
    return Took::partial;
}

MessageAssembler::Took MessageAssembler::continuation(Bytes frame, Message& complete) {
    WireReader reader(frame);
    std::uint8_t marker = 0;
    std::uint8_t kind = 0;
    std::uint16_t zero16 = 0;
    std::uint32_t zero32 = 0;
    std::uint64_t id = 0;
    reader.u8(marker);
    reader.u8(kind);
    reader.u16(zero16);
    reader.u32(zero32);
    if (!reader.u64(id)) {
        return refuse("truncated head");
    }
    if (!isKind(kind)) {
        return refuse("unknown frame");
    }
    // Found before the reserved fields are judged, so that a bad continuation takes its message
    // out of the list too.
    const auto partial = find(static_cast<MessageKind>(kind), id);
    if (zero16 != 0 || zero32 != 0) {
        if (partial != partials.end()) {
            partials.erase(partial);
        }
        return refuse("reserved field set");
    }
    if (partial == partials.end()) {
        return refuse("continuation of no message");
    }
    const std::size_t carried = reader.remaining();
    // Never 0 here, since a message that is whole is not kept in `partials`.
    const std::uint64_t missing = partial->message.head.payloadBytes - partial->received;
    if (carried == 0 || carried > missing) {
        partials.erase(partial);
        return refuse(carried == 0 ? "empty continuation" : "frame past its message");
    }
    append(*partial, frame.data + kContinuationHeadBytes, carried);
    if (carried < missing) {
        return Took::partial;
    }
    // The result is kept in a local because the erase ends the iterator's use.
    const Took took = finish(*partial, complete);
    partials.erase(partial);
    return took;
}

} // namespace pendrel::remote
