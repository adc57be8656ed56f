#include "vst3/module/class_id_text.h"

#include <cstdint>
#include <cstring>

namespace pendrel {

namespace {
const char kDigits[] = "0123456789ABCDEF";

void appendHex(std::string& text, std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
}

// Little-endian, as the GUID's fields lie in memory on Windows.
std::uint64_t fieldAt(const Steinberg::TUID id, int offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(id[offset + i]);
    }
    return value;
}
} // namespace

std::string classIdText(const Steinberg::TUID id) {
    std::string text;
    text.reserve(32);
    appendHex(text, fieldAt(id, 0, 4), 8);
    appendHex(text, fieldAt(id, 4, 2), 4);
    appendHex(text, fieldAt(id, 6, 2), 4);
    for (int i = 8; i < 16; ++i) {
        appendHex(text, static_cast<unsigned char>(id[i]), 2);
    }
    return text;
}

bool normalClassIdText(const std::string& text, std::string& normal) {
    if (text.size() != 32) {
        return false;
    }
    std::string upper;
    upper.reserve(32);
    for (char digit : text) {
        if (digit >= 'a' && digit <= 'f') {
            digit = static_cast<char>(digit - 'a' + 'A');
        }
        if (std::strchr(kDigits, digit) == nullptr || digit == '\0') {
            return false;
        }
        upper += digit;
    }
    normal = std::move(upper);
    return true;
}

} // namespace pendrel
