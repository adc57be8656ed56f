// `pendrel-host check` on a module of several effects and an instrument, given
// as its bundle folder and as the file inside: every step the same either way.
#include "host_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Runs the check command once per table row and compares the captured output and exit status with
// that row. A row gives the form of the path, an optional class name and the expected verdict; the
// test body turns the first two into arguments, then reads the step lines, the description and the
// verdict line from the one run. The step expectations are shared by all rows, so a difference
// between folder and inner file shows as a failing row.
const wchar_t kBundle[] = L"\\fixtures\\bundled_classes.vst3";
const wchar_t kInside[] = L"\\Contents\\x86_64-win\\bundled_classes.vst3";

struct BundleCase {
    const char* what;
    bool innerFile;         // else the bundle folder
    std::wstring className; // empty: the module's first
    const char* verdict;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BundleCase.
void PrintTo(const BundleCase& c, std::ostream* os) {
    *os << c.what;
}

class CheckModuleGivenEitherWay : public ::testing::TestWithParam<BundleCase> {};

TEST_P(CheckModuleGivenEitherWay, PassesEveryStepWithTheClassesVerdict) {
    const BundleCase& c = GetParam();
    std::vector<std::wstring> arguments = {L"check"};
    if (!c.className.empty()) {
        arguments.insert(arguments.end(), {L"--class", c.className});
    }
    arguments.push_back(binDirectory() + kBundle + (c.innerFile ? kInside : L""));
    const HostRun run = runHost(arguments);
    EXPECT_TRUE(run.linesStartingWith("FAIL").empty()) << run.output;
    // The first three literals join into one step: effects first, then "" and the instrument. The
    // description checked below keeps another order, with S before B.
    for (const char* step : {"PASS  effect menu: lists \"Fixture bundled_classes A\", "
                             "\"Fixture bundled_classes B\", \"\", "
                             "\"Fixture bundled_classes S (instrument)\"",
                             "PASS  effect chosen: ", "PASS  save state", "PASS  restore state"}) {
        EXPECT_TRUE(run.has(step)) << step << "\n" << run.output;
    }
    // The plain-text description names the module's effects.
    EXPECT_TRUE(run.has("effects     \"Fixture bundled_classes A\", \"Fixture bundled_classes "
                        "S\" (instrument), \"Fixture bundled_classes B\""))
        << run.output;
    const std::vector<std::string> verdicts = run.linesStartingWith("verdict: ");
    ASSERT_EQ(verdicts.size(), 1u) << run.output;
    // 9 is the length of "verdict: ", so "pass" compares 13 characters and whatever follows the
    // word is accepted.
    EXPECT_EQ(verdicts[0].compare(0, 9 + std::string(c.verdict).size(),
                                  std::string("verdict: ") + c.verdict),
              0)
        << verdicts[0];
    // An instrument verdict exits with 1 although no step line starts with FAIL.
    EXPECT_EQ(run.exitCode, std::string(c.verdict) == "pass" ? 0 : 1) << run.output;
}

// The menu is clicked through: these run alone on the desktop (CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(ClassMenu, CheckModuleGivenEitherWay,
                         ::testing::Values(BundleCase{"bundle_folder", false, L"", "pass"},
                                           BundleCase{"inner_file", true, L"", "pass"},
                                           BundleCase{"bundle_folder_instrument", false,
                                                      L"Fixture bundled_classes S", "instrument"},
                                           BundleCase{"inner_file_instrument", true,
                                                      L"Fixture bundled_classes S", "instrument"},
                                           BundleCase{"bundle_folder_second_effect", false,
                                                      L"Fixture bundled_classes B", "pass"}),
                         [](const auto& test) { return std::string(test.param.what); });

} // namespace
} // namespace e2e
