// `pendrel-host process` with inputs and outputs that must lose nothing: an
// old --out kept when the run fails, --in never overwritten, a truncated or
// oddly ordered input read as far as it goes, an output too large for RIFF
// written as RF64; and the tail, the latency, and the choice of a class.
#include "host_run.h"
#include "wave.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

std::wstring fixtureModule(const char* name) {
    return binDirectory() + L"\\fixtures\\" + std::wstring(name, name + std::strlen(name)) +
           L".vst3";
}

// Files in `dir` whose names are not in the list: what a run left behind.
int strayFiles(const std::wstring& dir, const std::vector<std::wstring>& known) {
    int stray = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        bool listed = false;
        for (const std::wstring& name : known) {
            listed = listed || _wcsicmp(name.c_str(), found.cFileName) == 0;
        }
        stray += listed ? 0 : 1;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return stray;
}

// The sine as 16-bit PCM bytes with the format chunk after the data chunk.
std::vector<unsigned char> dataBeforeFormat(const std::wstring& scratch, const Signal& signal) {
    writeWav(scratch, signal, Encoding::Pcm16, 2);
    const std::vector<unsigned char> plain = readBytes(scratch);
    // Plain layout: RIFF header (12), fmt chunk (8 + 16), data chunk.
    std::vector<unsigned char> swapped(plain.begin(), plain.begin() + 12);
    swapped.insert(swapped.end(), plain.begin() + 36, plain.end());
    swapped.insert(swapped.end(), plain.begin() + 12, plain.begin() + 36);
    return swapped;
}

struct SafetyCase {
    const char* name;
    // Writes the files into the folder and gives the arguments after "process".
    std::function<std::vector<std::wstring>(const std::wstring& dir)> prepare;
    int exitCode;
    const char* said;     // in the output
    size_t outputFrames;  // of out.wav when the run succeeds
    const char* envValue; // PENDREL_HOST_RF64_AFTER_BYTES for the run, or null
    bool rf64;            // the output is RF64
};

void PrintTo(const SafetyCase& c, std::ostream* os) {
    *os << c.name;
}

const Signal kInput = sine(1000.0, -6.0, 0.5, 48000); // 24000 frames
const std::vector<unsigned char> kOldOutput = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

class ProcessLosesNothing : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(ProcessLosesNothing, KeepsTheFilesItMustAndSaysWhatHappened) {
    const SafetyCase& c = GetParam();
    const std::wstring dir =
        workDirectory(L"safe-" + std::wstring(c.name, c.name + std::strlen(c.name)));
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    const std::vector<std::wstring> arguments = c.prepare(dir);
    const std::vector<unsigned char> inputBefore = readBytes(in);
    ASSERT_FALSE(inputBefore.empty());
    ASSERT_TRUE(writeBytes(out, kOldOutput));

    if (c.envValue != nullptr) {
        const std::string value = c.envValue;
        SetEnvironmentVariableW(L"PENDREL_HOST_RF64_AFTER_BYTES",
                                std::wstring(value.begin(), value.end()).c_str());
    }
    std::vector<std::wstring> command = {L"process"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const HostRun run = runHost(command);
    SetEnvironmentVariableW(L"PENDREL_HOST_RF64_AFTER_BYTES", nullptr);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(run.has(c.said)) << run.output;
    EXPECT_EQ(readBytes(in), inputBefore) << "the input changed";
    EXPECT_EQ(strayFiles(dir, {L"in.wav", L"out.wav", L"scratch.wav"}), 0)
        << "a temporary file was left behind";
    if (c.exitCode != 0) {
        EXPECT_EQ(readBytes(out), kOldOutput) << "the old output was not kept";
        return;
    }
    const std::vector<unsigned char> written = readBytes(out);
    ASSERT_GE(written.size(), 12u);
    EXPECT_EQ(std::memcmp(written.data(), c.rf64 ? "RF64" : "RIFF", 4), 0);
    Signal result;
    ASSERT_TRUE(readFloatWav(out, result)) << run.output;
    ASSERT_EQ(result.left.size(), c.outputFrames);
    // The fixture's default gain is 1: what was read comes out as it went in.
    for (size_t i = 0; i < result.left.size(); i += 997) {
        ASSERT_NEAR(result.left[i], kInput.left[i], 1.0 / 16384) << "frame " << i;
        ASSERT_NEAR(result.right[i], kInput.right[i], 1.0 / 16384) << "frame " << i;
    }
}

std::vector<std::wstring> normalRun(const std::wstring& dir) {
    return {L"--plugin", fixtureModule("normal"), L"--in", dir + L"\\in.wav",
            L"--out",    dir + L"\\out.wav"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessLosesNothing,
    ::testing::Values(
        SafetyCase{"failed_run_keeps_old_output",
                   [](const std::wstring& d) {
                       writeWav(d + L"\\in.wav", kInput, Encoding::Pcm16, 2);
                       return std::vector<std::wstring>{
                           L"--plugin", binDirectory() + L"\\e2e\\NotAnEffect.vst3",
                           L"--in",     d + L"\\in.wav",
                           L"--out",    d + L"\\out.wav"};
                   },
                   1, "Pendrel refused the plug-in", 0, nullptr, false},
        // Another spelling of the same file: other case, a detour through "..".
        SafetyCase{"in_is_out",
                   [](const std::wstring& d) {
                       writeWav(d + L"\\in.wav", kInput, Encoding::Pcm16, 2);
                       const size_t slash = d.find_last_of(L'\\');
                       return std::vector<std::wstring>{
                           L"--plugin", fixtureModule("normal"),
                           L"--in",     d + L"\\in.wav",
                           L"--out",    d + L"\\..\\" + d.substr(slash + 1) + L"\\IN.WAV"};
                   },
                   2, "--in and --out name the same file", 0, nullptr, false},
        // Cut in the middle of the data chunk: half of it is there.
        SafetyCase{"truncated_input",
                   [](const std::wstring& d) {
                       writeWav(d + L"\\scratch.wav", kInput, Encoding::Pcm16, 2);
                       std::vector<unsigned char> bytes = readBytes(d + L"\\scratch.wav");
                       bytes.resize(44 + 12000 * 4);
                       writeBytes(d + L"\\in.wav", bytes);
                       return normalRun(d);
                   },
                   0,
                   "warning: the input is truncated: its data chunk announces 24000 frames "
                   "(0.50 s), the file holds 12000 (0.25 s)",
                   12000, nullptr, false},
        SafetyCase{"format_after_data",
                   [](const std::wstring& d) {
                       writeBytes(d + L"\\in.wav", dataBeforeFormat(d + L"\\scratch.wav", kInput));
                       return normalRun(d);
                   },
                   0, "input: 16-bit PCM, stereo, 48000 Hz, 24000 frames", 24000, nullptr, false},
        // Past the (forced) limit of RIFF's 32-bit sizes.
        SafetyCase{"rf64_output",
                   [](const std::wstring& d) {
                       writeWav(d + L"\\in.wav", kInput, Encoding::Float32, 2);
                       return normalRun(d);
                   },
                   0, "(32-bit float, stereo, RF64, 0.50 s)", 24000, "100000", true},
        SafetyCase{"riff_below_limit",
                   [](const std::wstring& d) {
                       writeWav(d + L"\\in.wav", kInput, Encoding::Float32, 2);
                       return normalRun(d);
                   },
                   0, "(32-bit float, stereo, 0.50 s)", 24000, "192000", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProcessTail, AnEchoIsRenderedToItsEndAndLatencyCanBeTakenOut) {
    const std::wstring dir = workDirectory(L"tail");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    writeWav(in, kInput, Encoding::Float32, 2);

    // The fixture's tail (1 s) follows the input's 0.5 s; the echo sits in it.
    HostRun run = runHost(
        {L"process", L"--plugin", fixtureModule("echo_one_second"), L"--in", in, L"--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Signal echo;
    ASSERT_TRUE(readFloatWav(out, echo));
    ASSERT_EQ(echo.left.size(), 24000u + 48000u) << run.output;
    EXPECT_NEAR(rmsDb(echo.left, 48000, 72000), rmsDb(kInput.left, 0, 24000), 0.01);
    EXPECT_EQ(echo.left[48000 + 123], kInput.left[123]);

    // --tail overrides; the plug-in's latency shifted out gives the input back in place.
    run = runHost({L"process", L"--plugin", fixtureModule("long_latency"), L"--in", in, L"--out",
                   out, L"--tail", L"0.25", L"--compensate-latency"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("latency of 40000 samples removed")) << run.output;
    Signal aligned;
    ASSERT_TRUE(readFloatWav(out, aligned));
    ASSERT_EQ(aligned.left.size(), 24000u + 12000u);
    for (size_t i = 0; i < 24000; i += 499) {
        ASSERT_EQ(aligned.left[i], kInput.left[i]) << "frame " << i;
    }
    EXPECT_LT(rmsDb(aligned.left, 24000, 36000), -120.0);
}

TEST(ProcessClass, PicksTheNamedEffectOfAModuleAndRefusesAnUnknownName) {
    const std::wstring dir = workDirectory(L"class");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    writeWav(in, kInput, Encoding::Float32, 2);
    HostRun run = runHost({L"process", L"--plugin", fixtureModule("three_effects"), L"--class",
                           L"Fixture three_effects B", L"--in", in, L"--out", out});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("plug-in: Fixture three_effects B")) << run.output;

    ASSERT_TRUE(writeBytes(out, kOldOutput));
    run = runHost({L"process", L"--plugin", fixtureModule("three_effects"), L"--class",
                   L"Fixture three_effects Z", L"--in", in, L"--out", out});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.has("Pendrel refused the plug-in")) << run.output;
    // The classes there are, to pick from.
    EXPECT_TRUE(run.has("(asked for its effect class \"Fixture three_effects Z\"; its effects: "
                        "\"Fixture three_effects A\", \"Fixture three_effects B\", "
                        "\"Fixture three_effects C\")"))
        << run.output;
    EXPECT_EQ(readBytes(out), kOldOutput);
}

// The fixture's Gain (id 100) reads its plain value as given; 0.25 is a
// factor of 0.5 on the signal.
TEST(ProcessParam, SetsAParameterBeforeProcessingAndNamesWhatItCannotSet) {
    const std::wstring dir = workDirectory(L"param");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    writeWav(in, kInput, Encoding::Float32, 2);
    HostRun run = runHost({L"process", L"--plugin", fixtureModule("normal"), L"--param",
                           L"100=0.25", L"--in", in, L"--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("parameter: id 100 \"Gain\" = ")) << run.output;
    Signal result;
    ASSERT_TRUE(readFloatWav(out, result));
    ASSERT_EQ(result.left.size(), kInput.left.size());
    for (size_t i = 0; i < result.left.size(); i += 997) {
        ASSERT_FLOAT_EQ(result.left[i], 0.5f * kInput.left[i]) << "frame " << i;
    }

    ASSERT_TRUE(writeBytes(out, kOldOutput));
    run = runHost({L"process", L"--plugin", fixtureModule("normal"), L"--param", L"999=1", L"--in",
                   in, L"--out", out});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.has("the plug-in has no parameter with id 999")) << run.output;
    EXPECT_EQ(readBytes(out), kOldOutput);

    run = runHost({L"process", L"--param", L"Gain", L"--in", in, L"--out", out});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.has("--param wants ID=VALUE")) << run.output;
}

// Set before processing, the value reaches the processor and the saved state
// of every kind of plug-in: one that reads nothing from a block without
// frames (and stops on a block without a list for its output changes) too.
// Gain 0.25 halves the signal; the run without --param passes it unchanged.
class ProcessParamReaches : public ::testing::TestWithParam<const char*> {};

double savedGain(const std::vector<unsigned char>& state) {
    double gain = -1;
    if (state.size() >= 1300 + sizeof gain) {
        std::memcpy(&gain, state.data() + 1300, sizeof gain);
    }
    return gain;
}

TEST_P(ProcessParamReaches, TheOutputAndTheSavedState) {
    const std::string name = GetParam();
    const std::wstring dir = workDirectory(L"param-" + std::wstring(name.begin(), name.end()));
    const std::wstring in = dir + L"\\in.wav";
    writeWav(in, kInput, Encoding::Float32, 2);
    struct Run {
        std::vector<std::wstring> param;
        float factor;
        double gain;
    };
    const Run runs[] = {{{}, 1.0f, 0.5}, {{L"--param", L"100=0.25"}, 0.5f, 0.25}};
    std::vector<unsigned char> states[2];
    for (int r = 0; r < 2; ++r) {
        const std::wstring out = dir + L"\\out" + std::to_wstring(r) + L".wav";
        const std::wstring state = dir + L"\\state" + std::to_wstring(r) + L".bin";
        std::vector<std::wstring> arguments = {
            L"process",     L"--plugin", fixtureModule(name.c_str()), L"--in", in, L"--out", out,
            L"--state-out", state};
        arguments.insert(arguments.end(), runs[r].param.begin(), runs[r].param.end());
        const HostRun run = runHost(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        Signal result;
        ASSERT_TRUE(readFloatWav(out, result));
        ASSERT_EQ(result.left.size(), kInput.left.size());
        for (size_t i = 0; i < result.left.size(); i += 997) {
            ASSERT_FLOAT_EQ(result.left[i], runs[r].factor * kInput.left[i])
                << "frame " << i << "\n"
                << run.output;
        }
        states[r] = readBytes(state);
        EXPECT_DOUBLE_EQ(savedGain(states[r]), runs[r].gain) << run.output;
    }
    EXPECT_NE(states[0], states[1]);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProcessParamReaches,
                         ::testing::Values("normal", "edits_need_frames", "controller_after_block"),
                         [](const auto& test) { return std::string(test.param); });

// Every instance the host makes is let go in the order plug-ins expect:
// disconnected (the connection points given back with it), the controller
// terminated and gone, then the component. Here three: the one that sets the
// parameter, the one that reads latency and tail, and Pendrel's own at the
// end. Read from the fixture's journal, which it writes into a file for a
// program that exports none.
TEST(ProcessParam, EveryInstanceIsLetGoControllerFirst) {
    const std::wstring dir = workDirectory(L"param-order");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    const std::wstring journal = dir + L"\\journal.txt";
    writeWav(in, sine(1000.0, -6.0, 0.05, 48000), Encoding::Float32, 2);
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", journal.c_str());
    const HostRun run = runHost({L"process", L"--plugin", fixtureModule("normal"), L"--param",
                                 L"100=0.25", L"--in", in, L"--out", out});
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", nullptr);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<unsigned char> bytes = readBytes(journal);
    std::vector<std::string> lines;
    std::string line;
    for (unsigned char byte : bytes) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(byte));
        }
    }
    const char* const kEnds[] = {"component.disconnect ", "controller.disconnect ",
                                 "controller.terminate ", "controller.destroy",
                                 "component.terminate ",  "component.destroy"};
    std::vector<std::string> ends;
    std::string all;
    int connected = 0;
    for (const std::string& entry : lines) {
        all += entry + "\n";
        connected += entry.rfind("component.connect other=controller", 0) == 0 ? 1 : 0;
        for (const char* prefix : kEnds) {
            if (entry.compare(0, std::strlen(prefix), prefix) == 0) {
                ends.push_back(entry.substr(0, entry.find(" result=")));
            }
        }
    }
    EXPECT_EQ(connected, 3) << all;
    // None of the three ends while another is ending.
    const std::vector<std::string> one = {"component.disconnect other=controller",
                                          "controller.disconnect other=component",
                                          "controller.terminate",
                                          "controller.destroy",
                                          "component.terminate",
                                          "component.destroy"};
    std::vector<std::string> expected;
    for (int instance = 0; instance < 3; ++instance) {
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(ends, expected) << all;
}

} // namespace
} // namespace e2e
