// Strings made from UTF-8 and UTF-16 text, read back as the host reads them.
#include "contract/rstring.h"
#include "contract/scoped_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pendrel::RString;
using pendrel::ScopedRef;

// Reads the text through the out pointer as the host does. The marker keeps a null text apart from
// an empty one and avoids building a wstring from null.
std::wstring textOf(RString* string) {
    const wchar_t* text = nullptr;
    string->getText(&text);
    return text != nullptr ? std::wstring(text) : std::wstring(L"<null>");
}

struct Utf8Case {
    const char* name;
    const char* text;
    const wchar_t* expected;
    // Counted in UTF-16 units without the terminator, so a character outside the basic plane
    // counts as 2.
    int32_t length;
};

// Malformed input: MultiByteToWideChar without flags turns each malformed
// sequence into U+FFFD (a stray continuation byte, a lead byte without its
// continuation, a byte that never occurs in UTF-8).
const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", L"abc", 3},
    {"two byte sequence", "\xC3\xA9", L"\u00E9", 1},
    {"three byte sequence", "\xE2\x82\xAC", L"\u20AC", 1},
    {"four bytes, two units", "\xF0\x9F\x8E\xB5", L"\xD83C\xDFB5", 2},
    {"empty", "", L"", 0},
    {"stray continuation byte", "a\x80z", L"a\uFFFDz", 3},
    {"truncated sequence", "a\xC3", L"a\uFFFD", 2},
    {"never valid byte", "\xFF", L"\uFFFD", 1},
};

// Checks length, text and terminator separately. For F0 9F 8E B5 the length must be 2, the text
// D83C DFB5, and the unit at index 2 zero.
TEST(StringFromUtf8, ConvertsTextAndCountsUnits) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        ScopedRef<RString> string(pendrel::stringFromUtf8(c.text));
        ASSERT_TRUE(string);
        EXPECT_EQ(string->getLength(), c.length);
        const wchar_t* text = nullptr;
        string->getText(&text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), c.expected);
        // The comparison above reads up to the first zero, wherever that is. This line ties the
        // terminator to the reported length.
        EXPECT_EQ(text[c.length], L'\0');
    }
}

struct Utf16Case {
    const char* name;
    const wchar_t* text;
    int32_t length;
};

const Utf16Case kUtf16Cases[] = {
    {"ascii", L"abc", 3},
    {"accented", L"\u00E9", 1},
    {"surrogate pair", L"\xD83C\xDFB5", 2},
    {"empty", L"", 0},
};

TEST(StringFromUtf16, CopiesTextAndCountsUnits) {
    for (const Utf16Case& c : kUtf16Cases) {
        SCOPED_TRACE(c.name);
        // A buffer of the test's own, because the literal in the table cannot be overwritten. For
        // the empty case the overwrite below changes nothing, so that row checks just the length
        // and the text.
        std::wstring source(c.text);
        ScopedRef<RString> string(pendrel::stringFromUtf16(source.c_str()));
        ASSERT_TRUE(string);
        // A copy, not the caller's buffer.
        source.assign(source.size(), L'x');
        EXPECT_EQ(string->getLength(), c.length);
        EXPECT_EQ(textOf(string.get()), c.text);
    }
}

TEST(StringFromNull, GivesNoTextAndLengthZero) {
    // Both strings are made before the first pass, and each pass hands one of them to a ScopedRef,
    // which gives the reference back.
    for (RString* made : {pendrel::stringFromUtf8(nullptr), pendrel::stringFromUtf16(nullptr)}) {
        ScopedRef<RString> string(made);
        ASSERT_TRUE(string);
        // Starts non-null to prove that getText writes null instead of leaving the pointer alone.
        // Empty input differs: it yields a non-null pointer to a terminator.
        const wchar_t* text = L"untouched";
        string->getText(&text);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(string->getLength(), 0);
    }
}

// Counts by hand instead of using ScopedRef, so every returned count can be checked: 1 at
// creation, then 2, 1 and 0. The text pointer is borrowed and must not be read after the last
// release.
TEST(StringLifetime, TextStaysReadableWhileAnyReferenceIsHeld) {
    RString* string = pendrel::stringFromUtf8("kept alive");
    ASSERT_NE(string, nullptr);
    const wchar_t* text = nullptr;
    string->getText(&text);
    EXPECT_EQ(string->addRef(), 2);
    EXPECT_EQ(string->release(), 1);
    EXPECT_EQ(std::wstring(text), L"kept alive");
    const wchar_t* again = nullptr;
    string->getText(&again);
    // Asking again gives the same buffer, not a new copy, so a caller has nothing to free.
    EXPECT_EQ(again, text);
    EXPECT_EQ(string->release(), 0);
}

} // namespace
