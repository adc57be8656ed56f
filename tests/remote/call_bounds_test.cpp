// How long a call to a worker may take: 20 s for a load, 5 s for the rest,
// unless PENDREL_SEPARATE_TIMEOUT_MS sets one bound for both; the variable is
// read once, and only a plain count of milliseconds counts.
#include "vst3/remote/call_bounds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using pendrel::remote::callBoundMs;
using pendrel::remote::CallKind;
using pendrel::remote::kMaxBoundMs;
using pendrel::remote::parseBoundMs;

// One text and the bound it should give; nullopt means the text is refused.
struct Parsed {
    const wchar_t* text;
    std::optional<DWORD> bound;
};

// Found by GoogleTest through argument-dependent lookup. Null gets a text of its own, because a
// std::wstring cannot be built from a null pointer.
void PrintTo(const Parsed& parsed, std::ostream* out) {
    *out << testing::PrintToString(parsed.text == nullptr ? std::wstring(L"(null)")
                                                          : std::wstring(parsed.text));
}

class BoundText : public testing::TestWithParam<Parsed> {};

TEST_P(BoundText, IsABoundOnlyWhenItIsAPlainCount) {
    EXPECT_EQ(parseBoundMs(GetParam().text), GetParam().bound);
}

// The cases sit at the edges: 3600000 is the largest bound taken and one more is refused, the long
// row of digits would overflow a DWORD, and 007 is read as decimal 7. Signs, spaces, units and a
// hex prefix are refused, not skipped.
INSTANTIATE_TEST_SUITE_P(Texts, BoundText,
                         testing::Values(Parsed{L"1", 1}, Parsed{L"300", 300}, Parsed{L"007", 7},
                                         Parsed{L"3600000", kMaxBoundMs},
                                         Parsed{L"3600001", std::nullopt},
                                         Parsed{L"99999999999999999999999", std::nullopt},
                                         Parsed{L"0", std::nullopt}, Parsed{L"", std::nullopt},
                                         Parsed{nullptr, std::nullopt}, Parsed{L" 5", std::nullopt},
                                         Parsed{L"5 ", std::nullopt}, Parsed{L"-5", std::nullopt},
                                         Parsed{L"+5", std::nullopt}, Parsed{L"0x10", std::nullopt},
                                         Parsed{L"5ms", std::nullopt}));

// A value of the variable and the two bounds that a process started with it should see.
struct Environment {
    const char* name;
    const wchar_t* value; // null: not set
    DWORD load;
    DWORD other;
};

void PrintTo(const Environment& environment, std::ostream* out) {
    *out << environment.name;
}

class BoundsFromTheEnvironment : public testing::TestWithParam<Environment> {};

// Each case in a process of its own (the variable is read once per process).
TEST_P(BoundsFromTheEnvironment, AreReadOnceAndKept) {
    const Environment& environment = GetParam();
    // The statement runs in a child process, whose failed expectations would not reach this one,
    // so the checks are gathered in kept and handed over as the exit code. The second value, 1, is
    // a valid bound: were the variable read again, both bounds would become 1 and the child would
    // exit with 1.
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(L"PENDREL_SEPARATE_TIMEOUT_MS", environment.value);
            bool kept = callBoundMs(CallKind::load) == environment.load &&
                        callBoundMs(CallKind::other) == environment.other;
            SetEnvironmentVariableW(L"PENDREL_SEPARATE_TIMEOUT_MS", L"1");
            kept = kept && callBoundMs(CallKind::load) == environment.load &&
                   callBoundMs(CallKind::other) == environment.other;
            std::exit(kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A valid 250 replaces both bounds, while "soon" and 0 count as not set and leave 20000 and 5000.
INSTANTIATE_TEST_SUITE_P(Values, BoundsFromTheEnvironment,
                         testing::Values(Environment{"Unset", nullptr, 20000, 5000},
                                         Environment{"OneForAll", L"250", 250, 250},
                                         Environment{"Garbage", L"soon", 20000, 5000},
                                         Environment{"Zero", L"0", 20000, 5000}),
                         [](const testing::TestParamInfo<Environment>& test) {
                             return test.param.name;
                         });

} // namespace
