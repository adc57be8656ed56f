// The effect's own string object. Kept apart from rstring.h so that a host,
// which only sees RString, never gets CRString's operations offered to its
// compiler (a speculative devirtualisation would then need our code).
#pragma once

#include "contract/rstring.h"

namespace pendrel {

class CRString final : public CRUnknown, public RString {
public:
    int32_t queryInterface(const void* iid, void** object) override {
        return CRUnknown::queryInterface(iid, object);
    }
    int32_t addRef() override { return CRUnknown::addRef(); }
    int32_t release() override { return CRUnknown::release(); }

    const wchar_t* getText(const wchar_t** text) override;
    int32_t getLength() override { return length; }

    ~CRString() override;

private:
    friend RString* stringFromUtf8(const char* text);
    friend RString* stringFromUtf16(const wchar_t* text);
    CRString() = default;

    wchar_t* buffer = nullptr; // owned; null or `length` units plus a terminator
    int32_t length = 0;
};

} // namespace pendrel
