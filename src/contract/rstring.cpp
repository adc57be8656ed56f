/*
 * Builds the host's strings as heap copies that each CRString owns and frees in its destructor.
 * Running out of memory does not throw out of here: without an object the result is null, without
 * a buffer it is a string with null text and length 0.
 */
#include "contract/crstring.h"

#include "base/utf.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace pendrel {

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
    // Null text stays null, unlike empty text, which gets a buffer holding just the terminator.
    if (text == nullptr) {
        return string;
    }
    if (text[0] == '\0') {
        string->buffer = new (std::nothrow) wchar_t[1]{L'\0'};
        return string;
    }
    try {
        const std::wstring wide = wideFromUtf8(text, std::strlen(text));
        string->buffer = new (std::nothrow) wchar_t[wide.size() + 1];
        if (string->buffer != nullptr) {
            // One unit more than the length is copied to take the terminator along; length leaves
            // it out and counts UTF-16 units, not characters.
            std::wmemcpy(string->buffer, wide.c_str(), wide.size() + 1);
            string->length = static_cast<int32_t>(wide.size());
        }
    } catch (...) {
        // Out of memory: an empty string, as for text that does not convert.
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
        std::wmemcpy(string->buffer, text, units + 1);
        string->length = static_cast<int32_t>(units);
    }
    return string;
}

} // namespace pendrel
