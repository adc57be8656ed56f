// UTF-8 and UTF-16 text, converted the way Windows does (MultiByteToWideChar
// and WideCharToMultiByte without flags: invalid input becomes U+FFFD).
#pragma once

#include <string>

namespace pendrel {

std::wstring wideFromUtf8(const char* text, size_t bytes);
inline std::wstring wideFromUtf8(const std::string& text) {
    return wideFromUtf8(text.data(), text.size());
}

// Up to the first terminator within `units`, or all `units` when there is none.
std::string utf8FromWide(const wchar_t* text, size_t units);
inline std::string utf8FromWide(const std::wstring& text) {
    return utf8FromWide(text.data(), text.size());
}

// The longest start of `text` of at most `bytes` bytes that ends at a character
// boundary: a sequence cut in two would show as U+FFFD, or hide the terminator
// from a reader that trusts lead bytes.
std::string utf8Prefix(const std::string& text, size_t bytes);

} // namespace pendrel
