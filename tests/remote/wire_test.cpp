// The wire format: what the writer lays out the reader takes back as it was,
// and a message that does not fit (cut short, a length past its end or its
// bound, a string without its end or that is no text) is refused whole.
#include "vst3/remote/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pendrel::remote::Bytes;
using pendrel::remote::WireReader;
using pendrel::remote::WireWriter;
using Message = std::vector<std::uint8_t>;

// Reads every value back in the order it was written. The format carries no type tags, so a reader
// that changed the order or the width of one read would misread all that follows. Each value has
// its own shape so that a mix-up shows.
TEST(WireRoundTrip, EveryKindOfValueComesBackAsWritten) {
    WireWriter writer;
    // Zero and bytes with the high bit set must pass unchanged: a block is counted, not ended by a
    // NUL, and is not treated as text.
    const Message block = {0, 1, 2, 0xFF, 0x80};
    writer.u8(0xAB);
    writer.u16(0xBEEF);
    writer.u32(0xDEADBEEF);
    writer.u64(0x0123456789ABCDEFull);
    writer.i32(-5);
    writer.i64(std::numeric_limits<std::int64_t>::min());
    // An exact binary fraction, so the comparison below can be for equality, without a tolerance.
    writer.f64(-0.125);
    writer.boolean(true);
    writer.boolean(false);
    // Two-, three- and four-byte sequences follow the ASCII, so each length of valid UTF-8 has to
    // come through the writer's cleaning untouched.
    writer.utf8(std::string("Gain \xC3\xA9\xE6\x97\xA5\xF0\x9D\x84\x9E"));
    // The last character lies beyond 16 bits and takes a surrogate pair, so this string is eight
    // units long though it has seven characters.
    writer.utf16(std::u16string(u"Tone \u00E9\U0001D11E"));
    writer.bytes(block.data(), block.size());
    // An empty block may come with a null pointer; its length is still written, and the reader
    // takes it as a block of its own.
    writer.bytes(nullptr, 0);
    // Read back below as an index: on the wire an index is a plain u32, and the range is checked
    // by the reader alone.
    writer.u32(2);

    WireReader reader(pendrel::remote::bytesOf(writer.data()));
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    // Both truth values start as the opposite of what is expected, so a read that left its output
    // untouched would fail the test.
    bool yes = false;
    bool no = true;
    std::string utf8;
    std::u16string utf16;
    Bytes read;
    Bytes empty;
    std::uint32_t index = 0;
    EXPECT_TRUE(reader.u8(u8));
    EXPECT_TRUE(reader.u16(u16));
    EXPECT_TRUE(reader.u32(u32));
    EXPECT_TRUE(reader.u64(u64));
    EXPECT_TRUE(reader.i32(i32));
    EXPECT_TRUE(reader.i64(i64));
    EXPECT_TRUE(reader.f64(f64));
    EXPECT_TRUE(reader.boolean(yes));
    EXPECT_TRUE(reader.boolean(no));
    EXPECT_TRUE(reader.utf8(utf8, 64));
    EXPECT_TRUE(reader.utf16(utf16, 64));
    // The bound equals the block's size, and zero for the empty block after it: bounds are
    // inclusive.
    EXPECT_TRUE(reader.bytes(read, 5));
    EXPECT_TRUE(reader.bytes(empty, 0));
    // With a count of 3 the valid indexes are 0 to 2, so this is the last one accepted.
    EXPECT_TRUE(reader.index(index, 3));
    EXPECT_TRUE(reader.end()) << reader.refusal();

    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(u64, 0x0123456789ABCDEFull);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(f64, -0.125);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(utf8, "Gain \xC3\xA9\xE6\x97\xA5\xF0\x9D\x84\x9E");
    EXPECT_EQ(utf16, u"Tone \u00E9\U0001D11E");
    EXPECT_EQ(Message(read.data, read.data + read.size), block);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(index, 2u);
}

// Pins the bytes themselves. A round trip alone would still pass if writer and reader changed the
// layout together.
TEST(WireRoundTrip, TheLayoutIsLittleEndianWithLengthsAndTerminators) {
    WireWriter writer;
    writer.u32(0x04030201);
    writer.utf8(std::string("ab"));
    writer.utf16(std::u16string(u"c"));
    writer.bytes("\x7F", 1);
    // In order: the u32 as 1 2 3 4; length 2, "ab" and a one-byte NUL; length 1 in units, 'c' in
    // two bytes and a two-byte NUL; then a block with a 64-bit length and its byte, with no
    // terminator. Lengths leave out the terminator, and nothing is padded: the second string's
    // length starts at offset 11.
    const Message expected = {1, 2,   3, 4, 2, 0, 0, 0, 'a', 'b', 0, 1, 0, 0,
                              0, 'c', 0, 0, 0, 1, 0, 0, 0,   0,   0, 0, 0, 0x7F};
    EXPECT_EQ(writer.data(), expected);
}

// What the writer makes of text a reader would refuse: a plug-in's 8-bit name,
// a cut surrogate, a NUL. Whatever it writes parses.
struct Cleaned {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* name;
    std::string utf8In;
    std::string utf8Out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Failures then show the case's name instead of a dump of the object's bytes.
void PrintTo(const Cleaned& cleaned, std::ostream* out) {
    *out << cleaned.name;
}

class WireWriterCleansUtf8 : public testing::TestWithParam<Cleaned> {};

TEST_P(WireWriterCleansUtf8, AndTheReaderTakesIt) {
    WireWriter writer;
    writer.utf8(GetParam().utf8In);
    WireReader reader(pendrel::remote::bytesOf(writer.data()));
    std::string read;
    ASSERT_TRUE(reader.utf8(read, 1024)) << reader.refusal();
    // Also shows that the length written is that of the cleaned text. "Caf" with a stray 0xE9 goes
    // in as 4 bytes and comes out as 6; a length of 4 would not lead the reader to the terminator.
    EXPECT_TRUE(reader.end());
    EXPECT_EQ(read, GetParam().utf8Out);
}

// U+FFFD in UTF-8, three bytes long.
const std::string kReplacement = "\xEF\xBF\xBD";

// Each byte that belongs to no valid sequence gets its own replacement, not one for the whole run:
// the cut E2 82 gives two, the encoded surrogate ED A0 80 gives three. The text with a NUL is
// built with an explicit length, as the constructor would otherwise stop at the NUL itself.
INSTANTIATE_TEST_SUITE_P(
    Texts, WireWriterCleansUtf8,
    testing::Values(Cleaned{"Latin1", "Caf\xE9", "Caf" + kReplacement},
                    Cleaned{"StopsAtNul", std::string("ab\0cd", 5), "ab"},
                    Cleaned{"Overlong", "\xC0\x80x", kReplacement + kReplacement + "x"},
                    Cleaned{"CutSequence", "a\xE2\x82", "a" + kReplacement + kReplacement},
                    Cleaned{"Surrogate", "\xED\xA0\x80",
                            kReplacement + kReplacement + kReplacement},
                    Cleaned{"Valid", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"}),
    [](const testing::TestParamInfo<Cleaned>& test) { return test.param.name; });

struct Cleaned16 {
    const char* name;
    std::u16string in;
    std::u16string out;
};

void PrintTo(const Cleaned16& cleaned, std::ostream* out) {
    *out << cleaned.name;
}

class WireWriterCleansUtf16 : public testing::TestWithParam<Cleaned16> {};

TEST_P(WireWriterCleansUtf16, AndTheReaderTakesIt) {
    WireWriter writer;
    writer.utf16(GetParam().in);
    WireReader reader(pendrel::remote::bytesOf(writer.data()));
    std::u16string read;
    ASSERT_TRUE(reader.utf16(read, 1024)) << reader.refusal();
    EXPECT_TRUE(reader.end());
    EXPECT_EQ(read, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WireWriterCleansUtf16,
    testing::Values(Cleaned16{"LoneHigh", std::u16string{u'a', char16_t(0xD834)}, u"a\uFFFD"},
                    Cleaned16{"LoneLow", std::u16string{char16_t(0xDD1E), u'b'}, u"\uFFFDb"},
                    Cleaned16{"Reversed", std::u16string{char16_t(0xDD1E), char16_t(0xD834)},
                              u"\uFFFD\uFFFD"},
                    Cleaned16{"StopsAtNul", std::u16string(u"ab\0cd", 5), u"ab"},
                    Cleaned16{"Pair", u"\U0001D11E", u"\U0001D11E"}),
    [](const testing::TestParamInfo<Cleaned16>& test) { return test.param.name; });

// A message and what is read of it: each refused, for its reason.
struct Refusal {
    const char* name;
    Message message;
    std::function<bool(WireReader&)> read; // false where the reader refused
    // Compared as exact text, so rewording a reason in the reader means changing it here too.
    const char* reason;
};

// Puts a little-endian 32-bit length, as strings have, before `rest`. It is not checked against
// `rest`, so a row can claim more than it holds: 100 becomes 100, 0, 0, 0 whatever follows.
Message withLength(std::uint32_t length, Message rest) {
    Message message = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                       static_cast<std::uint8_t>(length >> 16),
                       static_cast<std::uint8_t>(length >> 24)};
    message.insert(message.end(), rest.begin(), rest.end());
    return message;
}

// The same for blocks, whose length has 64 bits: 5 becomes a 5 and seven zeros.
Message withLength64(std::uint64_t length, Message rest) {
    Message message;
    for (int i = 0; i < 8; ++i) {
        message.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    message.insert(message.end(), rest.begin(), rest.end());
    return message;
}

// Each row breaks one rule and names the reason expected for it. The huge lengths are there for
// the arithmetic: a size check that added or multiplied before comparing could wrap round to a
// small number and let them pass.
std::vector<Refusal> refusals() {
    // Makes a read function for a given bound. The bound is captured by value because the function
    // runs long after this call has returned. The terminator counts towards what must be present:
    // length 3 with only "abc" is past the message, while "abcx" has the fourth byte but no NUL
    // there.
    const auto utf8 = [](std::size_t bound) {
        return [bound](WireReader& reader) {
            std::string text;
            return reader.utf8(text, bound) && reader.end();
        };
    };
    // Length and bound count 16-bit units, not bytes. Two units need four bytes and two more for
    // the terminator, so the row with five bytes is past the message.
    const auto utf16 = [](std::size_t bound) {
        return [bound](WireReader& reader) {
            std::u16string text;
            return reader.utf16(text, bound) && reader.end();
        };
    };
    // The bound is tested even when the bytes are all there: four present bytes are refused under
    // a bound of 3.
    const auto block = [](std::size_t bound) {
        return [bound](WireReader& reader) {
            Bytes bytes;
            return reader.bytes(bytes, bound) && reader.end();
        };
    };
    // Rules out the bound as the cause, so the refusal has to come from the message's own size or
    // content.
    const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
    return {
        {"TruncatedU32",
         {1, 2, 3},
         [](WireReader& r) {
             std::uint32_t v;
             return r.u32(v);
         },
         "truncated"},
        {"TruncatedU64",
         {1, 2, 3, 4, 5, 6, 7},
         [](WireReader& r) {
             std::uint64_t v;
             return r.u64(v);
         },
         "truncated"},
        {"TruncatedSecondValue",
         {1, 2},
         [](WireReader& r) {
             // The first two reads succeed and use up the message. The third must be measured
             // against what is left, not against the whole size.
             std::uint8_t a, b, c;
             return r.u8(a) && r.u8(b) && r.u8(c);
         },
         "truncated"},
        {"EmptyMessage",
         {},
         [](WireReader& r) {
             // An empty vector may hand over a null pointer, which the reader must accept along
             // with size zero.
             std::uint8_t v;
             return r.u8(v);
         },
         "truncated"},
        {"BytesLeftOver",
         {1, 2},
         [](WireReader& r) {
             // The value itself reads well; it is end() that refuses. It is more than a query, as
             // it records a reason when bytes are left.
             std::uint8_t v;
             return r.u8(v) && r.end();
         },
         "bytes past the message's end"},
        {"TruthValueTwo",
         {2},
         [](WireReader& r) {
             bool v;
             return r.boolean(v);
         },
         "not a truth value"},
        {"IndexAtCount",
         {5, 0, 0, 0},
         [](WireReader& r) {
             // The first value outside the range: a count of 5 allows 0 to 4.
             std::uint32_t v;
             return r.index(v, 5);
         },
         "index out of range"},
        {"StringLongerThanItsBound", withLength(6, {'a', 'b', 'c', 'd', 'e', 'f', 0}), utf8(5),
         "string longer than its bound"},
        {"StringPastTheMessage", withLength(100, {'a', 'b', 'c', 0}), utf8(unbounded),
         "string past the message"},
        {"StringOfLengthFourGiB", withLength(0xFFFFFFFF, {'a', 0}), utf8(unbounded),
         "string past the message"},
        {"StringWithoutAnEnd", withLength(3, {'a', 'b', 'c', 'x'}), utf8(unbounded),
         "string without an end"},
        {"StringEndingAtTheMessage", withLength(3, {'a', 'b', 'c'}), utf8(unbounded),
         "string past the message"},
        {"StringWithANul", withLength(3, {'a', 0, 'c', 0}), utf8(unbounded),
         "string with a NUL inside"},
        {"Utf8Overlong", withLength(2, {0xC0, 0x80, 0}), utf8(unbounded),
         "string that is no UTF-8"},
        {"Utf8Surrogate", withLength(3, {0xED, 0xA0, 0x80, 0}), utf8(unbounded),
         "string that is no UTF-8"},
        {"Utf8PastTheLastCodePoint", withLength(4, {0xF4, 0x90, 0x80, 0x80, 0}), utf8(unbounded),
         "string that is no UTF-8"},
        {"Utf8CutAtItsEnd", withLength(2, {0xE2, 0x82, 0}), utf8(unbounded),
         "string that is no UTF-8"},
        {"Utf8LoneContinuation", withLength(1, {0x80, 0}), utf8(unbounded),
         "string that is no UTF-8"},
        {"Utf16LongerThanItsBound", withLength(3, {'a', 0, 'b', 0, 'c', 0, 0, 0}), utf16(2),
         "string longer than its bound"},
        {"Utf16PastTheMessage", withLength(2, {'a', 0, 'b', 0, 0}), utf16(unbounded),
         "string past the message"},
        {"Utf16OfLengthFourGiB", withLength(0xFFFFFFFF, {'a', 0, 0, 0}), utf16(unbounded),
         "string past the message"},
        {"Utf16WithoutAnEnd", withLength(1, {'a', 0, 1, 0}), utf16(unbounded),
         "string without an end"},
        {"Utf16WithANul", withLength(2, {0, 0, 'b', 0, 0, 0}), utf16(unbounded),
         "string with a NUL inside"},
        {"Utf16LoneHighSurrogate", withLength(2, {0x34, 0xD8, 'b', 0, 0, 0}), utf16(unbounded),
         "string with a surrogate out of its pair"},
        {"Utf16LoneLowSurrogate", withLength(1, {0x1E, 0xDD, 0, 0}), utf16(unbounded),
         "string with a surrogate out of its pair"},
        {"BlockLargerThanItsBound", withLength64(4, {1, 2, 3, 4}), block(3),
         "block larger than its bound"},
        {"BlockPastTheMessage", withLength64(5, {1, 2, 3, 4}), block(unbounded),
         "block past the message"},
        {"BlockOfHugeLength", withLength64(~0ull, {1}), block(unbounded), "block past the message"},
    };
}

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class WireRefusal : public testing::TestWithParam<Refusal> {};

// A refusal is final. Callers can chain reads and check once, since a failed read also clears its
// output and no later read can succeed.
TEST_P(WireRefusal, RefusesTheMessageWholeAndYieldsNothingMore) {
    const Refusal& refusal = GetParam();
    WireReader reader(refusal.message.data(), refusal.message.size());
    EXPECT_FALSE(refusal.read(reader));
    ASSERT_TRUE(reader.refused());
    EXPECT_STREQ(reader.refusal(), refusal.reason);
    // Nothing after a refusal: not even what the message would still hold.
    std::uint8_t byte = 0xCC;
    // The outputs start out filled so that the clearing can be seen.
    std::string text = "x";
    Bytes bytes{refusal.message.data(), 1};
    EXPECT_FALSE(reader.u8(byte));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(reader.utf8(text, 100));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(reader.bytes(bytes, 100));
    EXPECT_EQ(bytes.data, nullptr);
    // Zero even where bytes were never consumed, such as the three of the truncated u32.
    EXPECT_EQ(reader.remaining(), 0u);
    // Nothing remains, yet end() stays false: it is true only for a message read to its end
    // without a refusal.
    EXPECT_FALSE(reader.end());
    EXPECT_STREQ(reader.refusal(), refusal.reason) << "the first reason stays";
}

INSTANTIATE_TEST_SUITE_P(Messages, WireRefusal, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal>& test) {
                             return test.param.name;
                         });

// The accepting side of the bound checks: five bytes under a bound of 5, and one character under a
// bound of 2, because it takes two units. Terminators do not count against the bound.
TEST(WireReader, TakesAStringOfExactlyItsBound) {
    WireWriter writer;
    writer.utf8(std::string("abcde"));
    writer.utf16(std::u16string(u"\U0001D11E"));
    WireReader reader(pendrel::remote::bytesOf(writer.data()));
    std::string text;
    std::u16string wide;
    EXPECT_TRUE(reader.utf8(text, 5));
    EXPECT_TRUE(reader.utf16(wide, 2));
    EXPECT_TRUE(reader.end()) << reader.refusal();
}

} // namespace
