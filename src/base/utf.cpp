/*
 * Converts between UTF-8 and UTF-16 by asking Windows for the size first, then converting into a
 * string of exactly that size. A failed size query gives an empty string.
 */
#include "base/utf.h"

#include <windows.h>

#include <climits>

namespace pendrel {

std::wstring wideFromUtf8(const char* text, size_t bytes) {
    // The Windows call takes its length as an int, so longer input gives an empty string instead
    // of a truncated length.
    if (text == nullptr || bytes == 0 || bytes > INT_MAX) {
        return std::wstring();
    }
    const int length = static_cast<int>(bytes);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text, length, &wide[0], units);
    }
    return wide;
}

std::string utf8FromWide(const wchar_t* text, size_t units) {
    size_t length = 0;
    while (text != nullptr && length < units && text[length] != 0) {
        ++length;
    }
    if (length == 0 || length > INT_MAX) {
        return std::string();
    }
    const int count = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, count, &narrow[0], bytes, nullptr, nullptr);
    }
    return narrow;
}

std::string utf8Prefix(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // text[bytes] is the first byte left out; if it continues a character, that character is
    // dropped whole. With the bytes 61 C3 A9 and a limit of 2, A9 steps back to C3 and only 61
    // remains.
    size_t length = bytes;
    // Back over continuation bytes to the lead byte of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

} // namespace pendrel
