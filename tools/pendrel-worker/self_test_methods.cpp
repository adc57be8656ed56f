/*
 * Answers requests that exercise the connection between the two processes and the ways this one
 * can fail: echoes, delays, calls back to the peer, a crash, a hang, an exit and malformed frames.
 * serve picks the method, reads its arguments with a WireReader and builds most results with a
 * WireWriter. callBack goes out through the channel, while garbage writes straight to the pipe,
 * since its frames must break the rules of the protocol. Crash, hang and a well-formed exit
 * request end without a reply.
 */
#include "self_test_methods.h"

#include "vst3/remote/call_bounds.h"
#include "vst3/remote/message_frames.h"
#include "vst3/remote/scoped_handle.h"
#include "vst3/remote/wire.h"
#include "vst3/remote/worker_methods.h"

#include <cstdint>
#include <vector>

namespace pendrel::worker {
namespace {

using remote::Bytes;
using remote::MessageHead;
using remote::MessageKind;
using remote::Reply;
using remote::WireReader;
using remote::WireWriter;
namespace method = remote::worker_method;

Reply refused() {
    return Reply{remote::kStatusRefused, {}};
}

Reply okWith(WireWriter& writer) {
    return Reply{remote::kStatusOk, writer.take()};
}

// One frame written past the channel, as a damaged process would write it.
bool writeRaw(HANDLE pipe, const std::vector<std::uint8_t>& frame) {
    // The OVERLAPPED and its event live on this stack frame, so a write that has started must be
    // waited for before returning.
    remote::ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED part{};
    part.hEvent = done.get();
    // ERROR_IO_PENDING only says that the write is still under way; its result is collected below.
    if (!WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &part) &&
        GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    DWORD put = 0;
    // TRUE waits for completion. A write that put fewer bytes than the frame holds counts as
    // failed.
    return GetOverlappedResult(pipe, &part, &put, TRUE) && put == frame.size();
}

// The start frame of a message, its payload as declared but `carried` bytes.
std::vector<std::uint8_t> startFrame(MessageKind kind, std::uint64_t id, std::uint64_t declared,
                                     std::size_t carried) {
    // The fields add up to 28 bytes. declared and carried are independent, which lets a caller
    // build a frame whose length contradicts its head.
    WireWriter head;
    head.u8(static_cast<std::uint8_t>(kind));
    head.u8(0);
    head.u16(0);
    head.u32(0);
    head.u32(0);
    head.u64(id);
    head.u64(declared);
    std::vector<std::uint8_t> frame = head.take();
    frame.resize(frame.size() + carried, 0x5A);
    return frame;
}

std::vector<std::uint8_t> continuationFrame(MessageKind kind, std::uint64_t id,
                                            std::size_t carried) {
    // A shorter head of 16 bytes: the frame type comes first, the message kind second, and no
    // length is declared.
    WireWriter head;
    head.u8(3);
    head.u8(static_cast<std::uint8_t>(kind));
    head.u16(0);
    head.u32(0);
    head.u64(id);
    std::vector<std::uint8_t> frame = head.take();
    frame.resize(frame.size() + carried, 0xA5);
    return frame;
}

// Ids no call of the caller's has: it counts from 1.
constexpr std::uint64_t kStrayId = 0x7FFF000000000001;

// Each entry: its frames, which the caller must count as one fault (a frame
// that only starts a message is none until a later one breaks it).
struct Garbage {
    std::vector<std::vector<std::uint8_t>> frames;
};

std::vector<Garbage> garbageFrames() {
    std::vector<Garbage> table;
    table.push_back({{{0x7F, 0x01, 0x02, 0x03}}}); // unknown frame
    table.push_back({{{0x01, 0x00, 0x00}}});       // truncated head
    table.push_back({{{0x03, 0x01}}});             // truncated continuation
    std::vector<std::uint8_t> reserved = startFrame(MessageKind::request, kStrayId, 0, 0);
    // Byte 1 is the zero startFrame writes after the kind; the rest of the frame stays well
    // formed, so this is its one fault.
    reserved[1] = 1;
    table.push_back({{reserved}}); // reserved field set
    // Only the declared length is over the limit, by one byte; no payload follows.
    table.push_back({{startFrame(MessageKind::request, kStrayId, remote::kMaxPayloadBytes + 1,
                                 0)}});                                       // payload too large
    table.push_back({{startFrame(MessageKind::request, kStrayId, 2, 5)}});    // past its message
    table.push_back({{continuationFrame(MessageKind::answer, kStrayId, 4)}}); // of no message
    table.push_back({{startFrame(MessageKind::answer, kStrayId, 0, 0)}});     // answer to no call
    table.push_back({{std::vector<std::uint8_t>(remote::kFrameBytes + 1, 0xEE)}}); // oversize
    // The second start arrives when 10 of the 100 declared bytes are there. Entries that leave a
    // message open each use an id of their own, so one does not disturb the next.
    table.push_back({{startFrame(MessageKind::request, kStrayId + 1, 100, 10),
                      startFrame(MessageKind::request, kStrayId + 1, 100, 10)}}); // started again
    // 5 + 6 = 11 bytes against 10 declared.
    table.push_back({{startFrame(MessageKind::request, kStrayId + 2, 10, 5),
                      continuationFrame(MessageKind::request, kStrayId + 2, 6)}}); // overflows
    // Five bytes are still due, yet the continuation brings none.
    table.push_back({{startFrame(MessageKind::request, kStrayId + 3, 10, 5),
                      continuationFrame(MessageKind::request, kStrayId + 3, 0)}}); // empty
    return table;
}

} // namespace

Reply SelfTestMethods::serve(const remote::Request& request) {
    if (request.object != remote::kWorkerObject) {
        return Reply{remote::kStatusUnknownMethod, {}};
    }
    WireReader reader(request.payload);
    WireWriter writer;
    switch (request.method) {
    case method::kHello:
        // This method takes no arguments, so leftover bytes mean a malformed request.
        if (!reader.end()) {
            return refused();
        }
        writer.u32(remote::kProtocolVersion);
        writer.u32(GetCurrentProcessId());
        return okWith(writer);
    case method::kQuit:
        // Only the flag is set, so the request still gets its reply.
        quit = true;
        return Reply{};
    case method::kEcho:
        return Reply{remote::kStatusOk,
                     std::vector<std::uint8_t>(request.payload.data,
                                               request.payload.data + request.payload.size)};
    // The first four bytes are the delay and the rest is echoed: of a 10-byte payload 6 remain, so
    // bytes points at offset 4. The serving thread sleeps meanwhile, and a delay of 0xFFFFFFFF is
    // INFINITE to Sleep.
    case method::kEchoAfter: {
        std::uint32_t ms = 0;
        if (!reader.u32(ms)) {
            return refused();
        }
        Sleep(ms);
        const std::size_t rest = reader.remaining();
        const std::uint8_t* bytes = request.payload.data + request.payload.size - rest;
        return Reply{remote::kStatusOk, std::vector<std::uint8_t>(bytes, bytes + rest)};
    }
    case method::kCallBack:
        return callBack(reader);
    case method::kCrash: {
        // Both volatiles make the compiler load the pointer and carry out the store instead of
        // dropping it.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
        return refused();
    }
    case method::kHang:
        for (;;) {
            Sleep(INFINITE);
        }
    case method::kExit: {
        std::uint32_t code = 0;
        if (!reader.u32(code)) {
            return refused();
        }
        // ExitProcess does not return, so this case needs neither a reply nor a break.
        ExitProcess(code);
    }
    case method::kGarbage:
        return garbage();
    case method::kPipeHandle:
        writer.u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pipe)));
        return okWith(writer);
    default:
        return Reply{remote::kStatusUnknownMethod, {}};
    }
}

Reply SelfTestMethods::callBack(WireReader& reader) {
    std::uint32_t object = 0;
    std::uint32_t methodId = 0;
    Bytes payload;
    reader.u32(object);
    reader.u32(methodId);
    reader.bytes(payload, remote::kMaxPayloadBytes);
    // The three reads go unchecked because this one test covers them. Unlike other refusals, a
    // malformed payload here is also reported to the channel as the peer's fault.
    if (!reader.end()) {
        channel.reportPeerFault(reader.refusal());
        return refused();
    }
    const remote::Answer answer = channel.call(remote::Request{object, methodId, payload},
                                               remote::callBoundMs(remote::CallKind::other));
    WireWriter writer;
    // A failed inner call still gives kStatusOk outside; how it went travels as data, in the order
    // outcome, status, payload.
    writer.u32(static_cast<std::uint32_t>(answer.outcome));
    writer.u32(answer.status);
    writer.bytes(answer.payload.data(), answer.payload.size());
    return okWith(writer);
}

Reply SelfTestMethods::garbage() {
    std::uint32_t faults = 0;
    for (const Garbage& entry : garbageFrames()) {
        for (const std::vector<std::uint8_t>& frame : entry.frames) {
            if (!writeRaw(pipe, frame)) {
                return refused();
            }
        }
        // Counted per entry, not per frame: the table's 12 entries hold 15 frames, and the reply
        // says 12. A failed write refuses the request and gives no count.
        ++faults;
    }
    WireWriter writer;
    writer.u32(faults);
    return okWith(writer);
}

} // namespace pendrel::worker
