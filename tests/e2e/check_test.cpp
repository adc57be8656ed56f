// `pendrel-host check`: a plug-in taken through every step of a host's use.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace e2e {
namespace {

// Runs the check command on the sample plug-in, which has to get through the listed steps with
// exit status 0, and on paths that yield no effect. Those go through a parameterized test in which
// each row builds its path from a fresh call, and the run must end with status 1, one failed load
// line and a readable error text.
TEST(Check, SamplePluginPassesEveryStep) {
    const HostRun run = runHost({L"check", samplePlugin()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.linesStartingWith("FAIL").empty()) << run.output;
    for (const char* step :
         {"PASS  load ", "PASS  editor", "PASS  process 1-sample blocks",
          "PASS  process 4096-sample blocks", "PASS  save state", "PASS  restore state",
          "PASS  close editor", "PASS  reopen editor", "PASS  shutdown"}) {
        EXPECT_TRUE(run.has(step)) << step << "\n" << run.output;
    }
    EXPECT_TRUE(run.has("status \"TiltGain plugin loaded!\"")) << run.output;
}

struct NonEffectCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // path is built only when the test runs, once its directory is known.
    std::wstring (*module)(const std::wstring& dir);
};

void PrintTo(const NonEffectCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckNonEffect : public ::testing::TestWithParam<NonEffectCase> {};

TEST_P(CheckNonEffect, FailsTheLoadWithPendrelsErrorText) {
    const std::wstring dir = workDirectory(
        L"check-" + std::wstring(GetParam().name, GetParam().name + std::strlen(GetParam().name)));
    // Written for every row, though only text_file loads it; None.vst3 is not created here, which
    // is what missing_file relies on.
    writeBytes(dir + L"\\Text.vst3", {'n', 'o', 't', ' ', 'c', 'o', 'd', 'e'});
    const HostRun run = runHost({L"check", GetParam().module(dir)});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> failed = run.linesStartingWith("FAIL  load ");
    ASSERT_EQ(failed.size(), 1u) << run.output;
    // The text is the effect's, shown in its error colour: `error text "..."`.
    const size_t quote = failed[0].find("error text \"");
    ASSERT_NE(quote, std::string::npos) << failed[0];
    // The searched text is 12 characters long, so with quote at 20 an empty message closes at size
    // 33, and only a longer line passes.
    EXPECT_GT(failed[0].size(), quote + 13) << "empty error text: " << failed[0];
    EXPECT_FALSE(run.has("check passed"));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, CheckNonEffect,
    ::testing::Values(
        NonEffectCase{"text_file", [](const std::wstring& d) { return d + L"\\Text.vst3"; }},
        NonEffectCase{
            "dll_without_factory",
            [](const std::wstring&) { return binDirectory() + L"\\e2e\\NotAnEffect.vst3"; }},
        NonEffectCase{"missing_file", [](const std::wstring& d) { return d + L"\\None.vst3"; }}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
