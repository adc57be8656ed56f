// The reference host's commands say what went wrong instead of leaving a
// silent trap: a silent output, a parameter value it cannot read or that lies
// outside the range, a class the module does not have, an instrument.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Checks the words and exit codes with which the host explains runs that would otherwise mislead.
// One table feeds a half-second burst through fixture plug-ins, with extra arguments per case, and
// looks for texts that must or must not be printed. A second table asks the tone command for
// different durations and counts the frames written, or expects a complaint when the duration is
// unusable.
std::wstring fixture(const wchar_t* name) {
    return binDirectory() + L"\\fixtures\\" + name + L".vst3";
}

struct WordCase {
    // Names the test and its work directory, so it must be unique and limited to ASCII letters,
    // digits and underscores.
    const char* what;
    std::vector<std::wstring> arguments; // after `process --in <0.5 s> --out <file>`
    int exitCode;
    std::vector<const char*> says;   // each in the output
    // Null means that there is nothing to rule out.
    const char* neverSays = nullptr; // not in the output
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.what;
}

class ProcessSaysWhy : public ::testing::TestWithParam<WordCase> {};

TEST_P(ProcessSaysWhy, InsteadOfASilentTrap) {
    const WordCase& c = GetParam();
    const std::wstring dir =
        workDirectory(L"process-says-" + std::wstring(c.what, c.what + std::strlen(c.what)));
    const std::wstring in = dir + L"\\burst.wav";
    writeWav(in, sine(440.0, -6.0, 0.5, 48000), Encoding::Pcm24, 2);
    std::vector<std::wstring> arguments = {L"process", L"--in", in, L"--out", dir + L"\\out.wav"};
    // The case's own arguments follow the fixed ones, so a case only lists what differs.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const HostRun run = runHost(arguments);
    // Not fatal, so that the texts are still compared when the exit code is wrong.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const char* text : c.says) {
        EXPECT_TRUE(run.has(text)) << text << "\n" << run.output;
    }
    if (c.neverSays != nullptr) {
        EXPECT_FALSE(run.has(c.neverSays)) << run.output;
    }
}

// Shared by the three delay cases. The burst lasts 0.5 s, so a delay of 1 s leaves nothing but
// silence in a 0.5 s output. With --tail 1 the output runs to 1.5 s and the burst is heard from
// 1.0 s on, so the warning must be absent. A delay of 2 s still begins after 1.5 s, and the advice
// changes to a longer tail.
const char kSilent[] = "warning: the output is silent while the input was not";

// "parameter: id 100" opens the line that confirms a value was set, as in param_in_range. The
// cases with an unreadable or too large value therefore demand that it is absent. Their error
// texts write "(id 100)" after the parameter's name, so they do not trip that check.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProcessSaysWhy,
    ::testing::Values(
        // A delay longer than the input, and no tail reported.
        WordCase{"delay_past_the_input",
                 {L"--plugin", fixture(L"delay_one_second")},
                 0,
                 {kSilent, "(0.50 s in, tail 0.00 s)", "give --tail SECONDS"}},
        WordCase{"delay_heard_with_a_tail",
                 {L"--plugin", fixture(L"delay_one_second"), L"--tail", L"1"},
                 0,
                 {"output: "},
                 kSilent},
        WordCase{"tail_too_short",
                 {L"--plugin", fixture(L"delay_two_seconds"), L"--tail", L"1"},
                 0,
                 {kSilent, "give a longer --tail SECONDS"}},
        WordCase{"param_in_range",
                 {L"--plugin", fixture(L"normal"), L"--param", L"100=0.75"},
                 0,
                 {"parameter: id 100 \"Gain\" = 0.7500"}},
        WordCase{"param_text_not_read",
                 {L"--plugin", fixture(L"lenient_strings"), L"--param", L"100=abc"},
                 1,
                 {"the plug-in does not read 'abc' as a value of \"Gain\" (id 100)"},
                 "parameter: id 100"},
        WordCase{"param_past_the_range",
                 {L"--plugin", fixture(L"normal"), L"--param", L"100=2"},
                 1,
                 {"the plug-in takes '2' as a value of \"Gain\" (id 100) as outside the "
                  "parameter's range, from 0 to 1 (shown \"0.0000\" to \"1.0000\")"},
                 "parameter: id 100"},
        WordCase{"param_below_the_range",
                 {L"--plugin", fixture(L"lenient_strings"), L"--param", L"101=-0.5"},
                 1,
                 {"outside the parameter's range, from 0 to 1"}},
        // A class the module lacks: the ones it has, to pick from.
        WordCase{"wrong_class",
                 {L"--plugin", fixture(L"with_instrument"), L"--class", L"Fixture nothing"},
                 1,
                 {"asked for its effect class \"Fixture nothing\"; its effects: \"Fixture "
                  "with_instrument A\", \"Fixture with_instrument S\" "
                  "(instrument), \"Fixture with_instrument B\""}},
        // An instrument loads; Pendrel's words come as a warning.
        WordCase{
            "instrument_by_class",
            {L"--plugin", fixture(L"with_instrument"), L"--class", L"Fixture with_instrument S"},
            0,
            {"warning: Fixture with_instrument S is an instrument",
             "plug-in: Fixture with_instrument S"}}),
    [](const auto& test) { return std::string(test.param.what); });

struct ToneCase {
    // Kept as text because it goes to the command line unchanged, which also allows values that
    // are no number.
    const wchar_t* seconds;
    int exitCode;
    // Seconds times 48000: 0.5 gives 24000 and 0.01 gives 480. It is not looked at when the exit
    // code is not 0.
    size_t frames; // at 48 kHz, when written
};

class ToneSeconds : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneSeconds, TakeFractions) {
    const std::wstring dir = workDirectory(L"tone-seconds-" + std::wstring(GetParam().seconds));
    const std::wstring out = dir + L"\\tone.wav";
    // No sample rate is passed, so the frame counts rely on the command producing 48 kHz by
    // itself.
    const HostRun run =
        runHost({L"tone", L"--out", out, L"--format", L"float", L"--seconds", GetParam().seconds});
    ASSERT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    // The expected exit code also picks what is checked next: the length of the file on success,
    // the message on refusal.
    if (GetParam().exitCode == 0) {
        Signal tone;
        ASSERT_TRUE(readFloatWav(out, tone)) << run.output;
        EXPECT_EQ(tone.left.size(), GetParam().frames);
    } else {
        EXPECT_TRUE(run.has("--seconds wants a number of seconds")) << run.output;
    }
}

// Zero is refused with the same exit code and message as a word. The fractions would show a value
// cut to whole seconds, as 0.5 would become 0. Tests are named by index because a dot, as in
// "0.5", is not allowed in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Values, ToneSeconds,
                         ::testing::Values(ToneCase{L"0.5", 0, 24000}, ToneCase{L"2", 0, 96000},
                                           ToneCase{L"0.01", 0, 480}, ToneCase{L"0", 2, 0},
                                           ToneCase{L"half", 2, 0}),
                         [](const auto& test) { return "case_" + std::to_string(test.index); });

} // namespace
} // namespace e2e
