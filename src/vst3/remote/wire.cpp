/*
 * Lays values out as little-endian bytes and reads them back with a check on each one. On the
 * writing side everything ends in put() or a push onto one growing vector, and text is repaired as
 * it is copied. On the reading side the fixed-width reads go through take(), strings through
 * stringUnits(), and both move the same cursor and count of bytes left. The first failure goes
 * through refuse(), which keeps its reason and leaves nothing to read. Values must be read in the
 * order they were written, since no type tags are stored.
 */
#include "vst3/remote/wire.h"

#include <algorithm>
#include <cstring>

namespace pendrel::remote {
namespace {

// The length of the well-formed UTF-8 sequence at `text` (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8Sequence(const std::uint8_t* text, std::size_t left) {
    // Reads the lead byte before looking at `left`, so a caller must have at least one byte; both
    // callers loop only while that holds.
    const std::uint8_t lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // These bounds narrow the second byte only; later ones need just the 10xxxxxx form. E0 80 80
    // is refused here because 0x80 is below the 0xA0 that E0 demands.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
        high = lead == 0xED ? 0x9F : 0xBF; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // overlong
        high = lead == 0xF4 ? 0x8F : 0xBF; // past U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so text[1] is not read when the sequence is cut short.
    if (left < length || text[1] < low || text[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// U+FFFD in both encodings: three bytes in UTF-8, one unit in UTF-16. That difference decides how
// each writer below finds its length.
constexpr std::uint8_t kReplacementUtf8[] = {0xEF, 0xBF, 0xBD};
constexpr char16_t kReplacementUtf16 = 0xFFFD;

} // namespace

void WireWriter::put(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void WireWriter::u8(std::uint8_t value) {
    out.push_back(value);
}

void WireWriter::u16(std::uint16_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8)};
    put(bytes, sizeof bytes);
}

void WireWriter::u32(std::uint32_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    put(bytes, sizeof bytes);
}

void WireWriter::u64(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    put(bytes, sizeof bytes);
}

void WireWriter::f64(double value) {
    std::uint64_t bits = 0;
    // Copies the bit pattern, so a NaN or a negative zero keeps its exact bits.
    std::memcpy(&bits, &value, sizeof bits);
    u64(bits);
}

void WireWriter::utf8(const char* text, std::size_t bytes) {
    const auto* units = reinterpret_cast<const std::uint8_t*>(text);
    // Without a NUL, find() returns the end of the range and the whole of it is text.
    const std::size_t end = std::find(units, units + bytes, 0) - units;
    // The length goes in front, so the text is laid out first and the length
    // written into its place after.
    const std::size_t lengthAt = out.size();
    // Kept as an offset, not a pointer, because the vector may move its storage while the text is
    // appended.
    u32(0);
    std::size_t written = 0;
    for (std::size_t i = 0; i < end;) {
        const std::size_t length = utf8Sequence(units + i, end - i);
        if (length == 0) {
            put(kReplacementUtf8, sizeof kReplacementUtf8);
            written += sizeof kReplacementUtf8;
            // Skips only the one bad byte, so a good character right behind it survives. E9 41
            // becomes EF BF BD 41: the lead E9 wants three bytes, has two, is replaced, and
            // `written` ends at 4.
            ++i;
        } else {
            put(units + i, length);
            written += length;
            i += length;
        }
    }
    u8(0);
    for (int i = 0; i < 4; ++i) {
        out[lengthAt + i] = static_cast<std::uint8_t>(written >> (8 * i));
    }
}

void WireWriter::utf16(const char16_t* text, std::size_t units) {
    const std::size_t end = std::find(text, text + units, u'\0') - text;
    // The length can go first here, unlike in utf8(): a lone surrogate is replaced by one unit, so
    // the count never changes.
    u32(static_cast<std::uint32_t>(end));
    for (std::size_t i = 0; i < end; ++i) {
        char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < end && isLowSurrogate(text[i + 1])) {
            u16(unit);
            u16(text[++i]);
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            unit = kReplacementUtf16;
        }
        u16(unit);
    }
    u16(0);
}

void WireWriter::bytes(const void* data, std::size_t size) {
    u64(size);
    put(data, size);
}

bool WireReader::refuse(const char* reason) {
    // Only the first reason is kept; with `left` at 0 as well, nothing more can be taken. The
    // constant false lets callers return the refusal directly.
    if (why == nullptr) {
        why = reason;
    }
    left = 0;
    return false;
}

bool WireReader::take(void* out, std::size_t size) {
    if (why != nullptr) {
        return false;
    }
    if (size > left) {
        return refuse("truncated");
    }
    std::memcpy(out, at, size);
    at += size;
    left -= size;
    return true;
}

bool WireReader::u8(std::uint8_t& out) {
    out = 0;
    return take(&out, 1);
}

bool WireReader::u16(std::uint16_t& out) {
    out = 0;
    std::uint8_t bytes[2];
    // Read into a local array first, so `out` stays 0 when the bytes are not there.
    if (!take(bytes, sizeof bytes)) {
        return false;
    }
    out = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool WireReader::u32(std::uint32_t& out) {
    out = 0;
    std::uint8_t bytes[4];
    if (!take(bytes, sizeof bytes)) {
        return false;
    }
    for (int i = 3; i >= 0; --i) {
        out = (out << 8) | bytes[i];
    }
    return true;
}

bool WireReader::u64(std::uint64_t& out) {
    out = 0;
    std::uint8_t bytes[8];
    if (!take(bytes, sizeof bytes)) {
        return false;
    }
    for (int i = 7; i >= 0; --i) {
        out = (out << 8) | bytes[i];
    }
    return true;
}

bool WireReader::i32(std::int32_t& out) {
    std::uint32_t bits = 0;
    const bool read = u32(bits);
    out = static_cast<std::int32_t>(bits);
    return read;
}

bool WireReader::i64(std::int64_t& out) {
    std::uint64_t bits = 0;
    const bool read = u64(bits);
    out = static_cast<std::int64_t>(bits);
    return read;
}

bool WireReader::f64(double& out) {
    std::uint64_t bits = 0;
    const bool read = u64(bits);
    std::memcpy(&out, &bits, sizeof out);
    return read;
}

bool WireReader::boolean(bool& out) {
    out = false;
    std::uint8_t byte = 0;
    if (!u8(byte)) {
        return false;
    }
    if (byte > 1) {
        return refuse("not a truth value");
    }
    out = byte == 1;
    return true;
}

bool WireReader::index(std::uint32_t& out, std::uint32_t count) {
    if (!u32(out)) {
        return false;
    }
    if (out >= count) {
        // Puts the bad index back to 0 so that it can't be used by mistake. A count of 0 refuses
        // every index.
        out = 0;
        return refuse("index out of range");
    }
    return true;
}

bool WireReader::stringUnits(const std::uint8_t*& start, std::size_t& units, std::size_t unitSize,
                             std::size_t maxUnits) {
    std::uint32_t length = 0;
    if (!u32(length)) {
        return false;
    }
    if (length > maxUnits) {
        return refuse("string longer than its bound");
    }
    // The units and the terminator; what is left bounds both, so no product
    // of an untrusted length can wrap.
    if (left / unitSize < std::size_t{length} + 1) {
        // Counted in whole units: with 9 bytes left and a length of 4 two-byte units, 9 / 2 gives
        // 4, below the 5 needed with the terminator.
        return refuse("string past the message");
    }
    start = at;
    units = length;
    const std::uint8_t* terminator = at + std::size_t{length} * unitSize;
    for (std::size_t i = 0; i < unitSize; ++i) {
        if (terminator[i] != 0) {
            return refuse("string without an end");
        }
    }
    // The cursor passes the terminator too, though `units` leaves it out.
    at = terminator + unitSize;
    left -= (std::size_t{length} + 1) * unitSize;
    return true;
}

bool WireReader::utf8(std::string& out, std::size_t maxBytes) {
    out.clear();
    const std::uint8_t* start = nullptr;
    std::size_t length = 0;
    if (!stringUnits(start, length, 1, maxBytes)) {
        return false;
    }
    for (std::size_t i = 0; i < length;) {
        // Needs its own test, since utf8Sequence() takes a zero byte as valid ASCII.
        if (start[i] == 0) {
            return refuse("string with a NUL inside");
        }
        const std::size_t sequence = utf8Sequence(start + i, length - i);
        if (sequence == 0) {
            return refuse("string that is no UTF-8");
        }
        i += sequence;
    }
    out.assign(reinterpret_cast<const char*>(start), length);
    return true;
}

bool WireReader::utf16(std::u16string& out, std::size_t maxUnits) {
    out.clear();
    const std::uint8_t* start = nullptr;
    std::size_t length = 0;
    if (!stringUnits(start, length, 2, maxUnits)) {
        return false;
    }
    std::u16string text(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Built from single bytes, because the units may start at an odd address and their order
        // is fixed by the format.
        text[i] = static_cast<char16_t>(start[2 * i] | (start[2 * i + 1] << 8));
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (unit == 0) {
            return refuse("string with a NUL inside");
        }
        if (isHighSurrogate(unit) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            // Steps over the low half, which would otherwise be refused as unpaired on the next
            // turn.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            return refuse("string with a surrogate out of its pair");
        }
    }
    out = std::move(text);
    return true;
}

bool WireReader::bytes(Bytes& out, std::size_t maxBytes) {
    out = Bytes{};
    std::uint64_t size = 0;
    if (!u64(size)) {
        return false;
    }
    if (size > maxBytes) {
        return refuse("block larger than its bound");
    }
    if (size > left) {
        return refuse("block past the message");
    }
    // Points into the message itself, so the block is valid only while the message's buffer is.
    // The cast loses nothing, as `size` is no larger than maxBytes.
    out = Bytes{at, static_cast<std::size_t>(size)};
    at += size;
    left -= static_cast<std::size_t>(size);
    return true;
}

bool WireReader::end() {
    if (why != nullptr) {
        return false;
    }
    if (left != 0) {
        return refuse("bytes past the message's end");
    }
    return true;
}

} // namespace pendrel::remote
