// The worker's command line: what we lay out, the worker reads back as it
// was, through the system's own splitting; anything else it refuses.
#include "vst3/remote/worker_command_line.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pendrel::remote::parseWorkerArguments;
using pendrel::remote::WorkerArguments;
using pendrel::remote::workerCommandLine;

// Splits as Windows does for a program's own arguments: the first part follows the rule for
// program names, where a backslash never escapes a quote, and the later ones follow the general
// rules. Expects a line that isn't empty, since for an empty one the system returns the path of
// the running program instead.
std::vector<std::wstring> split(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    // The array and the strings it points to are one block, so the parts are copied out before the
    // single LocalFree.
    std::vector<std::wstring> parts(arguments, arguments + count);
    LocalFree(arguments);
    return parts;
}

// The pointers borrow the text of `arguments`, so nothing taken from them may be used after that
// list is gone. An empty list arrives as a count of 0.
bool parse(const std::vector<std::wstring>& arguments, WorkerArguments& parsed) {
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return parseWorkerArguments(static_cast<int>(pointers.size()), pointers.data(), parsed);
}

// `handle` is only a number to carry through the text; no such handle is opened or used.
struct Given {
    const wchar_t* program;
    std::uintptr_t handle;
    DWORD parent;
};

// GoogleTest finds this by its name and parameter, and prints it for a failing case in place of
// the struct's raw bytes.
void PrintTo(const Given& given, std::ostream* out) {
    *out << "handle " << given.handle << ", parent " << given.parent;
}

class WorkerCommandLine : public testing::TestWithParam<Given> {};

TEST_P(WorkerCommandLine, IsReadBackAsItWasLaidOut) {
    const Given& given = GetParam();
    const WorkerArguments arguments{reinterpret_cast<HANDLE>(given.handle), given.parent};
    const std::vector<std::wstring> parts = split(workerCommandLine(given.program, arguments));
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0], given.program);
    WorkerArguments parsed;
    // The parser takes only what follows the program, so the first part is dropped.
    ASSERT_TRUE(parse(std::vector<std::wstring>(parts.begin() + 1, parts.end()), parsed));
    EXPECT_EQ(parsed.channel, arguments.channel);
    EXPECT_EQ(parsed.parent, arguments.parent);
}

// The spaces in two of the paths would split the program into several parts if it were not quoted.
// The last case has the largest value of each number, which a narrower or signed conversion would
// lose.
INSTANTIATE_TEST_SUITE_P(
    Values, WorkerCommandLine,
    testing::Values(Given{L"C:\\Pendrel\\pendrel-worker.exe", 0x34, 1200},
                    Given{L"C:\\Program Files\\Host Effects\\pendrel-worker.exe", 4, 4},
                    Given{L"Z:\\a b\\c\\pendrel-worker.exe", UINTPTR_MAX, 0xFFFFFFFF}));

TEST(WorkerArguments, MayComeInEitherOrder) {
    WorkerArguments parsed;
    ASSERT_TRUE(parse({L"--parent", L"7", L"--channel", L"52"}, parsed));
    // 52 is 0x34: the numbers on the line are decimal.
    EXPECT_EQ(parsed.channel, reinterpret_cast<HANDLE>(52));
    EXPECT_EQ(parsed.parent, 7u);
}

class RefusedArguments : public testing::TestWithParam<std::vector<std::wstring>> {};

TEST_P(RefusedArguments, AreRefused) {
    // Starts from values other than zero, so that the checks below show a refusal clears both
    // fields, even when one argument was read well before the bad one.
    WorkerArguments parsed{reinterpret_cast<HANDLE>(1), 1};
    EXPECT_FALSE(parse(GetParam(), parsed));
    EXPECT_EQ(parsed.channel, nullptr);
    EXPECT_EQ(parsed.parent, 0u);
}

// Most lists are one step from the good `--channel 52 --parent 7`. The repeated channel has the
// right count of arguments, so counting alone would not refuse it. 4294967296 is 2^32, one more
// than a DWORD holds, and 18446744073709551616 is 2^64, one more than a 64-bit handle holds;
// wrapped round, either would read as 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedArguments,
    testing::Values(std::vector<std::wstring>{}, std::vector<std::wstring>{L"--channel", L"52"},
                    std::vector<std::wstring>{L"--channel", L"52", L"--channel", L"52"},
                    std::vector<std::wstring>{L"--channel", L"52", L"--parent"},
                    std::vector<std::wstring>{L"--channel", L"52", L"--parent", L"7", L"x"},
                    std::vector<std::wstring>{L"--channel", L"52", L"--other", L"7"},
                    std::vector<std::wstring>{L"--channel", L"0x34", L"--parent", L"7"},
                    std::vector<std::wstring>{L"--channel", L"-1", L"--parent", L"7"},
                    std::vector<std::wstring>{L"--channel", L"", L"--parent", L"7"},
                    std::vector<std::wstring>{L"--channel", L"0", L"--parent", L"7"},
                    std::vector<std::wstring>{L"--channel", L"52", L"--parent", L"4294967296"},
                    std::vector<std::wstring>{L"--channel", L"18446744073709551616", L"--parent",
                                              L"7"},
                    std::vector<std::wstring>{L"--CHANNEL", L"52", L"--parent", L"7"}));

} // namespace
