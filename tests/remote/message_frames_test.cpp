// Messages as frames: any payload comes back whole however it was cut and
// however the frames of several messages were interleaved, and a frame that
// does not fit is refused with the message it belonged to, and nothing else.
#include "vst3/remote/message_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pendrel::remote::Bytes;
using pendrel::remote::bytesOf;
using pendrel::remote::FrameWriter;
using pendrel::remote::kContinuationHeadBytes;
using pendrel::remote::kFrameBytes;
using pendrel::remote::kMaxPayloadBytes;
using pendrel::remote::kStartHeadBytes;
using pendrel::remote::Message;
using pendrel::remote::MessageAssembler;
using pendrel::remote::MessageHead;
using pendrel::remote::MessageKind;
using pendrel::remote::WireWriter;
using Frame = std::vector<std::uint8_t>;
using Took = MessageAssembler::Took;

// The step of 7 makes neighbouring bytes differ and the run repeat only after 256 bytes, so a
// lost, doubled or swapped piece of a small frame shows in the comparison. The seed shifts the
// whole run: seed 0 starts 3, 10, 17 and seed 1 starts 16, 23, 30, which tells the payloads of
// several messages apart.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 0) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + 3) & 0xFF);
    }
    return bytes;
}

// Object and method get different values, so that fields swapped on the way would be noticed. The
// payload size is left unset here; MessageCut expects to find it in the head that arrives.
MessageHead requestHead(std::uint64_t id) {
    MessageHead head;
    head.kind = MessageKind::request;
    head.id = id;
    head.object = 7;
    head.method = 42;
    return head;
}

MessageHead answerHead(std::uint64_t id) {
    MessageHead head;
    head.kind = MessageKind::answer;
    head.id = id;
    head.status = 5;
    return head;
}

// Cuts a whole message into frames of at most `frameBytes`. The writer is asked whether it is done
// before the first frame, so for an empty payload it must still have one to give: the head alone
// has to cross.
std::vector<Frame> framesOf(const MessageHead& head, const std::vector<std::uint8_t>& payload,
                            std::size_t frameBytes) {
    FrameWriter writer(head, bytesOf(payload), frameBytes);
    std::vector<Frame> frames;
    while (!writer.done()) {
        frames.emplace_back();
        writer.next(frames.back());
    }
    return frames;
}

// Small enough that payloads of a hundred bytes already need several frames. An assembler that
// takes such frames is built with the same size, since it refuses larger ones.
constexpr std::size_t kSmallFrame = 64;

// A payload size and the exact number of frames it must be cut into.
struct Cut {
    std::size_t payload;
    std::size_t frames;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter of a
// failed case.
void PrintTo(const Cut& cut, std::ostream* out) {
    *out << cut.payload << " bytes in " << cut.frames << " frames";
}

class MessageCut : public testing::TestWithParam<Cut> {};

TEST_P(MessageCut, ComesBackWholeFromItsFrames) {
    const std::vector<std::uint8_t> payload = pattern(GetParam().payload);
    const std::vector<Frame> frames = framesOf(requestHead(9), payload, kSmallFrame);
    ASSERT_EQ(frames.size(), GetParam().frames);
    MessageAssembler assembler(kSmallFrame);
    Message complete;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_LE(frames[i].size(), kSmallFrame);
        const Took took = assembler.take(bytesOf(frames[i]), complete);
        // Only the last frame may complete the message; an earlier completion would hand out a cut
        // payload. The refusal text is tested for null before it is streamed, as a wrong answer
        // here need not be a refusal.
        ASSERT_EQ(took, i + 1 == frames.size() ? Took::complete : Took::partial)
            << "frame " << i << ": " << (assembler.refusal() ? assembler.refusal() : "");
    }
    EXPECT_EQ(complete.head.kind, MessageKind::request);
    EXPECT_EQ(complete.head.id, 9u);
    EXPECT_EQ(complete.head.object, 7u);
    EXPECT_EQ(complete.head.method, 42u);
    EXPECT_EQ(complete.head.payloadBytes, payload.size());
    EXPECT_EQ(complete.payload, payload);
    // A completed message must also leave the assembler's table, or it would go on using up one of
    // the places for messages in progress.
    EXPECT_EQ(assembler.inProgress(), 0u);
}

// Payload bytes that fit beside each kind of head. With the heads laid out by hand below, 28 and
// 16 bytes, that is 64 - 28 = 36 in a start frame and 64 - 16 = 48 in a continuation.
constexpr std::size_t kStartRoom = kSmallFrame - kStartHeadBytes;
constexpr std::size_t kMoreRoom = kSmallFrame - kContinuationHeadBytes;

// The sizes sit on both sides of each boundary: 36 bytes fill the start frame, 37 need a second,
// 84 (36 + 48) fill two, 85 need a third, and 996 (36 + 20 * 48) fill 21 exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, MessageCut,
                         testing::Values(Cut{0, 1}, Cut{1, 1}, Cut{kStartRoom, 1},
                                         Cut{kStartRoom + 1, 2}, Cut{kStartRoom + kMoreRoom, 2},
                                         Cut{kStartRoom + kMoreRoom + 1, 3},
                                         Cut{kStartRoom + 20 * kMoreRoom, 21}));

// Writer and assembler both use their default frame size here. Each frame is taken as soon as it
// is written, into one reused buffer, so next() has to replace what the buffer held before.
TEST(MessageFrames, AMessageOf64MiBCrossesInFramesOfTheChannel) {
    const std::vector<std::uint8_t> payload = pattern(std::size_t{64} << 20);
    MessageAssembler assembler;
    FrameWriter writer(answerHead(3), bytesOf(payload));
    Frame frame;
    Message complete;
    std::size_t frames = 0;
    Took took = Took::partial;
    while (!writer.done()) {
        writer.next(frame);
        ASSERT_LE(frame.size(), kFrameBytes);
        took = assembler.take(bytesOf(frame), complete);
        ++frames;
        ASSERT_NE(took, Took::refused) << assembler.refusal();
    }
    EXPECT_EQ(took, Took::complete);
    EXPECT_EQ(frames, 65u); // the heads take a little of every frame
    EXPECT_EQ(complete.head.status, 5u);
    EXPECT_TRUE(complete.payload == payload);
}

TEST(MessageFrames, InterleavedMessagesAreToldApartByKindAndId) {
    // A request and an answer of the same id, and another request, their
    // frames taken in turns.
    const std::vector<std::vector<std::uint8_t>> payloads = {pattern(300, 1), pattern(200, 2),
                                                             pattern(100, 3)};
    const std::vector<MessageHead> heads = {requestHead(1), answerHead(1), requestHead(2)};
    std::vector<std::vector<Frame>> frames;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        // At 36 bytes in the first frame and 48 in each later one, the payloads of 300, 200 and
        // 100 bytes make 7, 5 and 3 frames.
        frames.push_back(framesOf(heads[i], payloads[i], kSmallFrame));
    }
    MessageAssembler assembler(kSmallFrame);
    std::vector<Message> completed;
    // Each round takes one frame from every message that still has one, and the first round that
    // finds none ends the loop. The shortest message therefore completes first and the longest
    // last, the reverse of the order they started in.
    for (std::size_t round = 0;; ++round) {
        bool any = false;
        for (const std::vector<Frame>& own : frames) {
            if (round < own.size()) {
                any = true;
                Message complete;
                const Took took = assembler.take(bytesOf(own[round]), complete);
                ASSERT_NE(took, Took::refused) << assembler.refusal();
                if (took == Took::complete) {
                    completed.push_back(std::move(complete));
                }
            }
        }
        if (!any) {
            break;
        }
    }
    ASSERT_EQ(completed.size(), 3u);
    for (const Message& message : completed) {
        // Completion order differs from the order of `payloads`, so the index is worked out from
        // the head. The kind is asked first because the answer shares id 1 with the first request.
        const std::size_t which = message.head.kind == MessageKind::answer ? 1
                                  : message.head.id == 1                   ? 0
                                                                           : 2;
        EXPECT_EQ(message.payload, payloads[which]) << "message " << which;
    }
}

// A frame laid out by hand: a start head of the given fields, then bytes.
Frame startFrame(std::uint8_t kind, std::uint64_t id, std::uint64_t declared, std::size_t carried,
                 std::uint8_t reserved = 0, std::uint32_t second = 0) {
    // `declared` is the payload size the head announces and `carried` the bytes that really
    // follow, so the two can be made to disagree. Declaring 3 and carrying 4 gives a frame that
    // runs past its message.
    WireWriter head;
    head.u8(kind);
    head.u8(reserved);
    head.u16(0);
    head.u32(0);
    // This field holds the method of a request. In an answer it has to be 0, which the case
    // AnswerWithAMethod breaks with a 5.
    head.u32(second);
    head.u64(id);
    head.u64(declared);
    Frame frame = head.take();
    frame.resize(frame.size() + carried, 0x11);
    return frame;
}

// The first byte, 3, marks a continuation and the second names the kind of message it continues;
// kind and id together find that message. No payload size is repeated, so the bytes are measured
// against what the start frame declared.
Frame continuation(std::uint8_t kind, std::uint64_t id, std::size_t carried,
                   std::uint32_t reserved = 0) {
    WireWriter head;
    head.u8(3);
    head.u8(kind);
    head.u16(0);
    head.u32(reserved);
    head.u64(id);
    Frame frame = head.take();
    frame.resize(frame.size() + carried, 0x22);
    return frame;
}

// Written as numbers instead of taken from MessageKind, so the hand-made frames pin down the bytes
// that cross.
constexpr std::uint8_t kRequest = 1;
constexpr std::uint8_t kAnswer = 2;

// Frames and what the last is refused for; those before it are taken.
struct Broken {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<Frame> frames;
    const char* reason;
};

// Some cases also fix the order of the checks. The four bytes starting with 9 are too short for a
// head yet must be refused as unknown, and the 65 bytes of value 1 must be refused for their size
// before their reserved byte is looked at. Where a message is already under way it is request 1,
// which the test asks for again at the end.
std::vector<Broken> brokenFrames() {
    Frame truncated = startFrame(kRequest, 1, 0, 0);
    truncated.pop_back();
    return {
        {"Empty", {Frame{}}, "empty frame"},
        {"UnknownKind", {Frame{9, 0, 0, 0}}, "unknown frame"},
        {"KindZero", {Frame(40, 0)}, "unknown frame"},
        {"TruncatedHead", {truncated}, "truncated head"},
        {"TruncatedContinuation", {Frame{3, 1, 0, 0, 0, 0, 0, 0}}, "truncated head"},
        {"ReservedByteSet", {startFrame(kRequest, 1, 0, 0, 1)}, "reserved field set"},
        {"AnswerWithAMethod", {startFrame(kAnswer, 1, 0, 0, 0, 5)}, "reserved field set"},
        {"ContinuationReservedSet",
         {startFrame(kRequest, 1, 100, 4), continuation(kRequest, 1, 4, 1)},
         "reserved field set"},
        {"ContinuationOfUnknownKind", {continuation(7, 1, 4)}, "unknown frame"},
        {"PayloadOverTwoGiB",
         {startFrame(kRequest, 1, kMaxPayloadBytes + 1, 0)},
         "payload larger than a message holds"},
        {"PayloadOfHugeSize",
         {startFrame(kRequest, 1, ~0ull, 4)},
         "payload larger than a message holds"},
        {"StartPastItsMessage", {startFrame(kRequest, 1, 3, 4)}, "frame past its message"},
        {"ContinuationPastItsMessage",
         {startFrame(kRequest, 1, 10, 4), continuation(kRequest, 1, 7)},
         "frame past its message"},
        {"ContinuationOfNoMessage", {continuation(kRequest, 1, 4)}, "continuation of no message"},
        {"EmptyContinuation",
         {startFrame(kRequest, 1, 10, 4), continuation(kRequest, 1, 0)},
         "empty continuation"},
        {"StartedAgain",
         {startFrame(kRequest, 1, 10, 4), startFrame(kRequest, 1, 10, 4)},
         "message started again"},
        {"LargerThanAFrame", {Frame(kSmallFrame + 1, 1)}, "frame larger than a frame"},
    };
}

void PrintTo(const Broken& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenFrame : public testing::TestWithParam<Broken> {};

TEST_P(BrokenFrame, IsRefusedWithItsMessageAndNothingElseBreaks) {
    const Broken& broken = GetParam();
    MessageAssembler assembler(kSmallFrame);
    // A message under way beside it, which must survive.
    const std::vector<std::uint8_t> payload = pattern(100);
    const std::vector<Frame> bystander = framesOf(requestHead(77), payload, kSmallFrame);
    // With a single frame the bystander would be complete at once and nothing would be under way
    // to survive.
    ASSERT_GE(bystander.size(), 2u);
    Message complete;
    ASSERT_EQ(assembler.take(bytesOf(bystander[0]), complete), Took::partial);

    for (std::size_t i = 0; i + 1 < broken.frames.size(); ++i) {
        ASSERT_EQ(assembler.take(bytesOf(broken.frames[i]), complete), Took::partial);
    }
    EXPECT_EQ(assembler.take(bytesOf(broken.frames.back()), complete), Took::refused);
    EXPECT_STREQ(assembler.refusal(), broken.reason);
    // Where the broken message had started, the count was 2 before the refusal; it must fall to 1,
    // not stay and not reach 0.
    EXPECT_EQ(assembler.inProgress(), 1u) << "the broken message went, the bystander stayed";

    for (std::size_t i = 1; i < bystander.size(); ++i) {
        const Took took = assembler.take(bytesOf(bystander[i]), complete);
        EXPECT_EQ(took, i + 1 == bystander.size() ? Took::complete : Took::partial);
    }
    EXPECT_EQ(complete.head.id, 77u);
    EXPECT_EQ(complete.payload, payload);
    // A continuation of the broken message finds none.
    EXPECT_EQ(assembler.take(bytesOf(continuation(kRequest, 1, 1)), complete), Took::refused);
}

INSTANTIATE_TEST_SUITE_P(Frames, BrokenFrame, testing::ValuesIn(brokenFrames()),
                         [](const testing::TestParamInfo<Broken>& test) {
                             return test.param.name;
                         });

TEST(MessageFrames, APeerHoldsAtMostSoManyMessagesInProgress) {
    MessageAssembler assembler(kSmallFrame);
    Message complete;
    for (std::uint64_t id = 0; id < MessageAssembler::kMaxInProgress; ++id) {
        // Each start declares 1000 bytes and carries 4, so it stays in progress and keeps its
        // place.
        ASSERT_EQ(assembler.take(bytesOf(startFrame(kRequest, id, 1000, 4)), complete),
                  Took::partial);
    }
    // The id must lie beyond those used in the loop, so that this is a new message and not one
    // started again.
    EXPECT_EQ(assembler.take(bytesOf(startFrame(kRequest, 999, 1000, 4)), complete), Took::refused);
    EXPECT_STREQ(assembler.refusal(), "too many messages in progress");
    // A message in one frame needs no room.
    EXPECT_EQ(assembler.take(bytesOf(startFrame(kAnswer, 5, 4, 4)), complete), Took::complete);
}

} // namespace
