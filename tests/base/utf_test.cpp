// Cutting UTF-8 text to a byte limit: never inside a character, whatever its
// length, and nothing lost that fits.
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pendrel::utf8Prefix;

TEST(Utf8Prefix, CutsAtACharacterBoundaryNeverInsideOne) {
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes
    const std::string eAcute = "\xC3\xA9";       // 2 bytes
    struct Row {
        const char* what;
        std::string text;
        size_t limit;
        std::string kept;
    };
    const Row rows[] = {
        {"fits", "abc", 3, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"empty", "", 0, ""},
        {"nothing room", "abc", 0, ""},
        {"cut before a 2-byte character", "ab" + eAcute, 3, "ab"},
        {"2-byte character fits exactly", "ab" + eAcute, 4, "ab" + eAcute},
        {"cut in the middle of a 3-byte one", "a" + euro + euro, 5, "a" + euro},
        {"cut after its first byte", "a" + euro + euro, 2, "a"},
        {"cut in a 4-byte one", clef + clef, 7, clef},
        {"only a character that does not fit", euro, 2, ""},
        // The chunk's name field: 259 bytes and a terminator.
        {"259 with a character across the cut", std::string(258, 'x') + euro, 259,
         std::string(258, 'x')},
        {"259 exactly", std::string(256, 'x') + euro, 259, std::string(256, 'x') + euro},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(utf8Prefix(row.text, row.limit), row.kept);
    }
}

} // namespace
