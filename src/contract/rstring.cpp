/*
 * Builds the strings handed to the host, each owning its own copy of the text. When the text is
 * null or its copy fails, the object still exists, with a null buffer and length 0.
 */
#include "contract/crstring.h"

#include <cwchar>
#include <new>
#include <windows.h>

namespace pendrel {

// The pointer stays the string's property and is valid only while the string lives.
const wchar_t* CRString::getText(const wchar_t** text) {
    if (text != nullptr) {
        *text = buffer;
    }
    return buffer;
}

CRString::~CRString() {
    delete[] buffer;
}

RString* stringFromUtf8(const char* text) {
    CRString* string = new (std::nothrow) CRString();
    if (string == nullptr) {
        return nullptr;
    }
    if (text == nullptr) {
        return string;
    }
    if (text[0] == '\0') {
        string->buffer = new (std::nothrow) wchar_t[1]{L'\0'};
        return string;
    }
    // The -1 makes the count include the terminator: the two UTF-8 bytes of "é" give units = 2,
    // hence length 1.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 0) {
        return string;
    }
    string->buffer = new (std::nothrow) wchar_t[units];
    if (string->buffer == nullptr) {
        return string;
    }
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, string->buffer, units) == units) {
        string->length = units - 1;
    } else {
        delete[] string->buffer;
        string->buffer = nullptr;
    }
    return string;
}

RString* stringFromUtf16(const wchar_t* text) {
    CRString* string = new (std::nothrow) CRString();
    if (string == nullptr || text == nullptr) {
        return string;
    }
    const size_t units = std::wcslen(text);
    string->buffer = new (std::nothrow) wchar_t[units + 1];
    if (string->buffer != nullptr) {
        // The extra unit copies the terminator too.
        std::wmemcpy(string->buffer, text, units + 1);
        string->length = static_cast<int32_t>(units);
    }
    return string;
}

} // namespace pendrel
