// The wire format of the messages between Pendrel and its workers: a writer
// that lays values out, and a reader that takes them apart again without ever
// trusting what it reads, since the other side may be a process whose plug-in
// damaged it.
//
// Every value is little-endian and of fixed width. A string is its length (a
// 32-bit count of bytes or UTF-16 units), the units, then a terminator, so a
// reader can lend it out as a C string; it holds no terminator inside. A byte
// block is its 64-bit length and the bytes.
//
// The reader checks each value against what is left and against the bound its
// caller gives. The first that does not fit refuses the message whole: the
// read fails, says why (refusal()), and every later read fails too and yields
// nothing, so a caller that checks only at the end (end()) uses no half of a
// broken message.
//
// Platform-free: it is also built natively and tested under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pendrel::remote {

// Bytes lent for a while (a view: owns nothing).
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

inline Bytes bytesOf(const std::vector<std::uint8_t>& held) {
    return Bytes{held.data(), held.size()};
}

// The largest payload of a message, and so the largest block in one.
constexpr std::uint64_t kMaxPayloadBytes = 0x7FFFFFFF; // 2 GiB - 1

class WireWriter {
public:
    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    void f64(double value);
    void boolean(bool value) { u8(value ? 1 : 0); }
    // Text up to its first NUL. Bytes that are no UTF-8 (a plug-in's 8-bit
    // name), and in UTF-16 a surrogate without its pair, become U+FFFD: what
    // this writes, a reader takes.
    void utf8(const char* text, std::size_t bytes);
    void utf8(const std::string& text) { utf8(text.data(), text.size()); }
    void utf16(const char16_t* text, std::size_t units);
    void utf16(const std::u16string& text) { utf16(text.data(), text.size()); }
    void bytes(const void* data, std::size_t size);
    void bytes(Bytes block) { bytes(block.data, block.size); }

    const std::vector<std::uint8_t>& data() const { return out; }
    std::vector<std::uint8_t> take() { return std::move(out); }

private:
    void put(const void* data, std::size_t size);

    std::vector<std::uint8_t> out;
};

class WireReader {
public:
    WireReader(const std::uint8_t* data, std::size_t size) : at(data), left(size) {}
    explicit WireReader(Bytes message) : WireReader(message.data, message.size) {}

    // Each gives the value and true, or 0 (empty) and false once the message
    // is refused.
    bool u8(std::uint8_t& out);
    bool u16(std::uint16_t& out);
    bool u32(std::uint32_t& out);
    bool u64(std::uint64_t& out);
    bool i32(std::int32_t& out);
    bool i64(std::int64_t& out);
    bool f64(double& out);
    // 0 or 1; any other byte refuses.
    bool boolean(bool& out);
    // A 32-bit index below `count`.
    bool index(std::uint32_t& out, std::uint32_t count);
    // Valid UTF-8 of at most `maxBytes` bytes (the terminator not counted).
    bool utf8(std::string& out, std::size_t maxBytes);
    // UTF-16 of at most `maxUnits` units, every surrogate in its pair.
    bool utf16(std::u16string& out, std::size_t maxUnits);
    // A block of at most `maxBytes`, lent from the message.
    bool bytes(Bytes& out, std::size_t maxBytes);

    // True when the message was read to its last byte and nothing refused; a
    // message with bytes left over is refused.
    bool end();
    bool refused() const { return why != nullptr; }
    // Why the message was refused, or null.
    const char* refusal() const { return why; }
    std::size_t remaining() const { return left; }

private:
    bool refuse(const char* reason);
    bool take(void* out, std::size_t size);
    // The string's units and its terminator: `units` of `unitSize` bytes each.
    bool stringUnits(const std::uint8_t*& start, std::size_t& units, std::size_t unitSize,
                     std::size_t maxUnits);

    const std::uint8_t* at;
    std::size_t left;
    const char* why = nullptr;
};

} // namespace pendrel::remote
