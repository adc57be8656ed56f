// Immutable UTF-16 strings handed to the host.
#pragma once

#include "contract/runknown.h"

namespace pendrel {

class RString : public RUnknown {
public:
    // Stores the NUL-terminated text (or null) in *text; the same pointer is
    // also returned, which satisfies a host that reads either.
    virtual const wchar_t* getText(const wchar_t** text) = 0; // 3
    virtual int32_t getLength() = 0;                          // 4
};

// Both return a string holding one reference, or null when memory ran out.
// Invalid UTF-8 is converted as MultiByteToWideChar does without flags: each
// malformed sequence becomes U+FFFD.
RString* stringFromUtf8(const char* text);
RString* stringFromUtf16(const wchar_t* text);

} // namespace pendrel
