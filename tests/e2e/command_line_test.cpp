// The host's command line: help per command, the effect's version, and
// mistakes named as what they are.
#include "host_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// One row of the table at the end of the file: the arguments go to a real run of the host, and the
// other fields say what that run must give back. The rows fill the fields by position, so
// reordering them here means reordering each row.
struct CommandLineCase {
    const char* name;
    std::vector<std::wstring> arguments;
    // Compared exactly. The rows expect 0 for help and version and 2 for a refused command line; a
    // host that could not be started gives -1 and so matches neither.
    int exitCode;
    std::vector<std::string> said;    // each in the output
    // Each text is looked up on its own as an exact substring, so order is free but case and inner
    // spaces count. An empty list checks nothing.
    std::vector<std::string> notSaid; // none in the output
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Stops partway through the sentence on purpose of matching: a substring is enough, so what
// follows it in the help may change freely.
const char kPackage[] = "The package holds Pendrel.ae (the effect), pendrel-worker.exe";

class HostCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(HostCommandLine, AnswersWithWhatWasAskedFor) {
    const CommandLineCase& c = GetParam();
    // Waits without a bound, so a row must use arguments that make the host exit by itself.
    const HostRun run = runHost(c.arguments);
    // EXPECT rather than ASSERT, so a wrong exit code still lets the texts below be checked.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const std::string& text : c.said) {
        EXPECT_TRUE(run.has(text)) << text << "\n" << run.output;
    }
    for (const std::string& text : c.notSaid) {
        EXPECT_FALSE(run.has(text)) << text << "\n" << run.output;
    }
}

// The last argument turns each row's name into the test's suffix, as in
// Cases/HostCommandLine.AnswersWithWhatWasAskedFor/version. Names must therefore be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandLine,
    ::testing::Values(
        // The overview names the commands; the chunk's layout is the README's.
        CommandLineCase{"overview",
                        {L"--help"},
                        0,
                        {"process   a WAV file", "check     a plug-in", "--class NAME"},
                        {"1040 bytes", "Usage: pendrel-host process"}},
        CommandLineCase{"process_help",
                        {L"process", L"--help"},
                        0,
                        {"Usage: pendrel-host process", "--tail SECONDS", "--compensate-latency"},
                        {"Usage: pendrel-host gui", "Usage: pendrel-host check"}},
        CommandLineCase{"check_help",
                        {L"help", L"check"},
                        0,
                        {"Usage: pendrel-host check", "--strict", "verdict"},
                        {"Usage: pendrel-host process"}},
        // Every help text names what the package holds, and each command's
        // its own options.
        CommandLineCase{"overview_names_the_package",
                        {L"--help"},
                        0,
                        {"sample plug-in, VST3\\TiltGain.vst3", kPackage},
                        {"plugins\\TiltGain.vst3"}},
        CommandLineCase{"process_help_says_what_state_in_does",
                        {L"process", L"--help"},
                        0,
                        {"--state-in F          loads a state saved by --state-out", kPackage},
                        {}},
        CommandLineCase{"gui_help_names_effect",
                        {L"gui", L"--help"},
                        0,
                        {"[--effect PATH]", "--effect PATH runs another", kPackage},
                        {}},
        CommandLineCase{"check_help_names_the_package", {L"check", L"--help"}, 0, {kPackage}, {}},
        CommandLineCase{"tone_help_takes_fractions",
                        {L"tone", L"--help"},
                        0,
                        {"--seconds takes fractions", kPackage},
                        {}},
        CommandLineCase{"version",
                        {L"--version"},
                        0,
                        {std::string("Pendrel.ae ") + PENDREL_VERSION + " ("},
                        {}},
        CommandLineCase{"repeated_option",
                        {L"process", L"--in", L"a.wav", L"--in", L"b.wav", L"--out", L"c.wav"},
                        2,
                        {"--in is given more than once"},
                        {"unknown"}},
        CommandLineCase{"screenshot_format",
                        {L"gui", L"--screenshot", L"picture.jpg"},
                        2,
                        {"--screenshot writes .bmp or .png pictures, not 'picture.jpg'"},
                        {}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
