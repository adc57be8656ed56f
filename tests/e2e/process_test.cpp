// `pendrel-host process`: WAV files through Pendrel and the sample plug-in.
#include "host_run.h"
#include "wave.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Runs the command-line host on generated sine files and judges it by its exit code, its printed
// text and the files it writes. A test makes its work directory first, then the input files, then
// starts the host, and only then reads back what was written. Good runs compare levels with the
// generated signal, or samples with those of another run, across file formats, saved state and the
// choice of process. Bad runs come from a table whose entries build their own arguments, and have
// to end with a failure exit, the expected words and no output file.
constexpr double kDefaultGainDb = -6.0; // the sample plug-in's default
// Allowed error on a level difference, not on a level: 0.05 dB is about 0.6 % in amplitude.
constexpr double kToleranceDb = 0.05;

struct FormatCase {
    // Used both as the suffix of the test name and in the work directory's name, so it must be
    // unique and hold only ASCII letters, digits and underscores.
    const char* name;
    Encoding encoding;
    int channels;
    // Frames per processing call, passed to the host as --block.
    int block;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case is printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ProcessFormats, SamplePluginAppliesItsGainToEveryChannel) {
    const FormatCase& format = GetParam();
    // Widens the name one char at a time, which is correct for ASCII names only.
    const std::wstring dir = workDirectory(
        L"process-" + std::wstring(format.name, format.name + std::strlen(format.name)));
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    const Signal input = sine(1000.0, -6.0, 1.0, 44100);
    writeWav(in, input, format.encoding, format.channels);

    const HostRun run = runHost({L"process", L"--plugin", samplePlugin(), L"--in", in, L"--out",
                                 out, L"--block", std::to_wstring(format.block)});
    // A fatal check, because after a failed run there may be no output file to read; the printed
    // text is attached to show why.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("status: TiltGain plugin loaded!")) << run.output;
    EXPECT_TRUE(run.has("levels in:") && run.has("levels out:")) << run.output;

    Signal result;
    ASSERT_TRUE(readFloatWav(out, result)) << run.output;
    // The output must have exactly as many frames as the input. The size is fixed before the
    // levels are taken, since the ranges below use the input's length for both signals.
    ASSERT_EQ(result.left.size(), input.left.size());
    EXPECT_EQ(result.rate, 44100);
    const size_t n = input.left.size();
    // A mono file feeds its one channel to both sides.
    const std::vector<float>& rightIn = format.channels == 1 ? input.left : input.right;
    // Subtracting the input's level leaves only the gain, so the result does not depend on how
    // loud the sine is. With an input at L dB the output has to lie within 0.05 dB of L - 6.
    EXPECT_NEAR(rmsDb(result.left, 0, n) - rmsDb(input.left, 0, n), kDefaultGainDb, kToleranceDb);
    EXPECT_NEAR(rmsDb(result.right, 0, n) - rmsDb(rightIn, 0, n), kDefaultGainDb, kToleranceDb);
}

// None of the block sizes divides the 44100 input frames, so each case ends on a partial block:
// 512 leaves 68 frames, 1000 leaves 100 and 64 leaves 4. A host that dropped or padded that last
// block would fail the frame count check.
INSTANTIATE_TEST_SUITE_P(Formats, ProcessFormats,
                         ::testing::Values(FormatCase{"pcm16_mono", Encoding::Pcm16, 1, 512},
                                           FormatCase{"pcm24_stereo", Encoding::Pcm24, 2, 1000},
                                           FormatCase{"float_stereo", Encoding::Float32, 2, 64}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ProcessState, SavedStateGivesTheSameOutputInANewProcess) {
    const std::wstring dir = workDirectory(L"state");
    const std::wstring in = dir + L"\\in.wav", crafted = dir + L"\\crafted.bin",
                       saved = dir + L"\\saved.bin", first = dir + L"\\first.wav",
                       second = dir + L"\\second.wav";
    // Kept in memory as well as written to the file, since the level check of the first run needs
    // the original samples.
    const Signal input = sine(1000.0, -6.0, 1.0, 48000);
    writeWav(in, input, Encoding::Float32, 2);
    // Gain at a quarter of its range is -12 dB; tilt in the middle is flat.
    ASSERT_TRUE(writeBytes(crafted, sampleState(samplePlugin(), 0.25, 0.5)));

    // No --plugin is given in either run of this test: the state file is the only argument that
    // can tell the host what to load and how to set it.
    const HostRun one = runHost(
        {L"process", L"--state-in", crafted, L"--in", in, L"--out", first, L"--state-out", saved});
    ASSERT_EQ(one.exitCode, 0) << one.output;
    Signal firstOut;
    ASSERT_TRUE(readFloatWav(first, firstOut));
    const size_t n = input.left.size();
    // -12 dB is 6 dB away from the default gain, so a plug-in that loaded but ignored its state
    // would be noticed.
    EXPECT_NEAR(rmsDb(firstOut.left, 0, n) - rmsDb(input.left, 0, n), -12.0, kToleranceDb)
        << "the state did not reach the plug-in";

    const std::vector<unsigned char> state = readBytes(saved);
    // Fatal, because the next line reads the first byte and an empty vector has none.
    ASSERT_GT(state.size(), 1300u);
    // The saved state has to begin with the first character of the plug-in's path, cut down to one
    // byte.
    EXPECT_EQ(state[0], static_cast<unsigned char>(samplePlugin()[0]));

    // The second run starts from the file the first one saved, not from the crafted one, so this
    // covers writing the state as well as reading it.
    const HostRun two = runHost({L"process", L"--state-in", saved, L"--in", in, L"--out", second});
    ASSERT_EQ(two.exitCode, 0) << two.output;
    Signal secondOut;
    ASSERT_TRUE(readFloatWav(second, secondOut));
    ASSERT_EQ(secondOut.left.size(), firstOut.left.size());
    // Compared exactly, with no tolerance: the saved state has to restore the settings without
    // rounding that shows in the audio, and processing has to be repeatable.
    EXPECT_EQ(secondOut.left, firstOut.left);
    EXPECT_EQ(secondOut.right, firstOut.right);
}

// --separate-process, for every command that loads a plug-in: its help says
// so, and the run puts the plug-in in a separate process, whatever the
// settings say, and tells it in the status; the audio is the same.
TEST(ProcessPlace, SeparateProcessPutsThePlugInThereAndTheStatusSaysSo) {
    // Only the help text is checked for all three commands; the runs further down use process
    // alone.
    for (const wchar_t* command : {L"process", L"gui", L"check"}) {
        const HostRun help = runHost({L"help", command});
        EXPECT_TRUE(help.has("--separate-process")) << help.output;
        EXPECT_TRUE(help.has("PENDREL_SEPARATE_PROCESS=all")) << help.output;
    }
    const std::wstring dir = workDirectory(L"separate-process");
    const std::wstring in = dir + L"\\in.wav";
    const Signal input = sine(1000.0, -6.0, 0.5, 48000);
    writeWav(in, input, Encoding::Float32, 2);
    struct Case {
        const char* what;
        std::vector<std::wstring> extra;
        const char* status;
    };
    // The order matters: outputs[0] is the in-process run and outputs[1] the separate one. Neither
    // status text is contained in the other, because the first has its exclamation mark right
    // after "loaded", so a run in the wrong place cannot match.
    const Case cases[] = {
        {"in process", {}, "status: TiltGain plugin loaded!"},
        {"separate",
         {L"--separate-process"},
         "status: TiltGain plugin loaded in a separate process!"},
    };
    std::vector<Signal> outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number of results so far names the file, giving 0.wav and then 1.wav, so the second
        // run does not overwrite the first.
        const std::wstring out = dir + L"\\" + std::to_wstring(outputs.size()) + L".wav";
        std::vector<std::wstring> arguments = {L"process", L"--plugin", samplePlugin(), L"--in", in,
                                               L"--out",   out};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const HostRun run = runHost(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.has(c.status)) << run.output;
        // The empty entry must be added before the read, which fills it through back().
        outputs.emplace_back();
        ASSERT_TRUE(readFloatWav(out, outputs.back())) << run.output;
    }
    // Both entries exist here, since a failed ASSERT inside the loop leaves the test at once. The
    // samples must be equal exactly: moving the plug-in to another process may not change the
    // audio.
    EXPECT_EQ(outputs[0].left, outputs[1].left);
    EXPECT_EQ(outputs[0].right, outputs[1].right);
}

struct BadInputCase {
    const char* name;
    const char* expected; // the host's own words for the fault
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // inside the test, once the directory and the shared files exist, and may therefore add files
    // of its own there.
    std::vector<std::wstring> (*arguments)(const std::wstring& dir);
    std::vector<const char*> absent = {}; // words that would be wrong here
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

// RIFF-style little-endian fields.
void putLe(std::vector<unsigned char>& out, unsigned long long value, int bytes = 4) {
    // Lowest byte first: 18 in four bytes becomes 12 00 00 00 in hex, and 0 - 40 in eight bytes
    // becomes D8 followed by seven FF. The count must not exceed 8, as a shift by 64 bits or more
    // is undefined.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// An RF64 file whose ds64 data size, added to the data chunk's offset, wraps
// around to the ds64 chunk (offset 12), with the format chunk after the data.
std::vector<unsigned char> rf64WrappingScan() {
    // The layout by offset: file header 0 to 11, ds64 chunk 12 to 43, data header 44 to 51, format
    // chunk 52 to 77. With a data size of 2^64 - 40, the end of the data is 52 + 2^64 - 40, which
    // in 64 bits is 12. A scan that follows this sum goes through ds64 and data again and again
    // and never gets to the format chunk at 52.
    std::vector<unsigned char> bytes = {'R', 'F', '6', '4'};
    // In RF64 a 32-bit size with all bits set means that the real size is the 64-bit one in the
    // ds64 chunk.
    putLe(bytes, 0xFFFFFFFFu);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'd', 's', '6', '4'});
    // The chunk body is three fields of 8 bytes: RIFF size, data size and sample count.
    putLe(bytes, 24);
    // The whole file less the first 8 bytes: 78 - 8 = 70.
    putLe(bytes, 70, 8); // RIFF size
    // The data chunk stands at 44; its header and body end at 52 + size.
    putLe(bytes, 0ull - 40, 8);
    putLe(bytes, 0, 8); // sample count
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    putLe(bytes, 0xFFFFFFFFu); // see ds64
    bytes.insert(bytes.end(), {'f', 'm', 't', ' '});
    // 16 bytes of basic format fields plus the 2-byte extension length at the end.
    putLe(bytes, 18);
    putLe(bytes, 1, 2);      // PCM
    putLe(bytes, 2, 2);      // stereo
    putLe(bytes, 48000);     // rate
    putLe(bytes, 48000 * 4); // bytes per second
    putLe(bytes, 4, 2);      // block align
    putLe(bytes, 16, 2);     // bits
    putLe(bytes, 0, 2);      // no extension
    return bytes;
}

class ProcessBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(ProcessBadInput, FailsWithAClearMessage) {
    const BadInputCase& bad = GetParam();
    const std::wstring dir =
        workDirectory(L"bad-" + std::wstring(bad.name, bad.name + std::strlen(bad.name)));
    // Written for every case, so that a case about a plug-in or an output path has a valid input
    // and can fail only for its own reason.
    writeWav(dir + L"\\good.wav", sine(440.0, -6.0, 0.1, 48000), Encoding::Pcm16, 2);
    writeBytes(dir + L"\\text.wav", {'h', 'e', 'l', 'l', 'o'});
    // A reader that loops on a hostile header must not hang the test.
    const HostRun run = runHostBounded(bad.arguments(dir), 60000);
    // Checked first and fatally, since the exit code and messages of a run that was cut off would
    // say nothing about the case.
    ASSERT_FALSE(run.timedOut) << "still running after 60 s\n" << run.output;
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has(bad.expected)) << run.output;
    for (const char* wrong : bad.absent) {
        EXPECT_FALSE(run.has(wrong)) << run.output;
    }
    // This is the path the cases pass to --out. A new case has to use the same name, or a leftover
    // file would go unnoticed.
    EXPECT_TRUE(readBytes(dir + L"\\out.wav").empty()) << "an output was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessBadInput,
    ::testing::Values(
        BadInputCase{"missing_input", "cannot read the input",
                     [](const std::wstring& d) {
                         return std::vector<std::wstring>{L"process", L"--in", d + L"\\none.wav",
                                                          L"--out", d + L"\\out.wav"};
                     }},
        BadInputCase{"not_a_wav", "not a WAV file",
                     [](const std::wstring& d) {
                         return std::vector<std::wstring>{L"process", L"--in", d + L"\\text.wav",
                                                          L"--out", d + L"\\out.wav"};
                     }},
        BadInputCase{"unwritable_output", "cannot write the output",
                     [](const std::wstring& d) {
                         // The folders in this path are not created, while the input is good, so
                         // opening the output is what fails.
                         return std::vector<std::wstring>{L"process", L"--in", d + L"\\good.wav",
                                                          L"--out", d + L"\\no\\such\\out.wav"};
                     }},
        BadInputCase{
            "refused_plugin", "Pendrel refused the plug-in",
            [](const std::wstring& d) {
                return std::vector<std::wstring>{
                    L"process",      L"--plugin",       binDirectory() + L"\\e2e\\NotAnEffect.vst3",
                    L"--in",         d + L"\\good.wav", L"--out",
                    d + L"\\out.wav"};
            }},
        BadInputCase{"missing_arguments", "needs --in",
                     [](const std::wstring&) { return std::vector<std::wstring>{L"process"}; }},
        // 78 bytes: RF64, a ds64 whose data size takes the scan from the data
        // chunk back to the ds64 chunk, and the format after the data.
        BadInputCase{"rf64_data_size_wraps_the_scan", "not a WAV file (no format chunk)",
                     [](const std::wstring& d) {
                         const std::vector<unsigned char> bytes = rf64WrappingScan();
                         // EXPECT rather than ASSERT, because the fatal form returns without a
                         // value and does not compile in a lambda that returns a vector.
                         EXPECT_EQ(bytes.size(), 78u);
                         writeBytes(d + L"\\looping.wav", bytes);
                         return std::vector<std::wstring>{L"process", L"--in", d + L"\\looping.wav",
                                                          L"--out", d + L"\\out.wav"};
                     }},
        BadInputCase{"missing_plugin_file", "(there is no such file)",
                     [](const std::wstring& d) {
                         return std::vector<std::wstring>{
                             L"process",        L"--plugin", d + L"\\None.vst3", L"--in",
                             d + L"\\good.wav", L"--out",    d + L"\\out.wav"};
                     }},
        // A bundle folder is no missing file: it is said what it lacks, or
        // nothing when it has its binary.
        BadInputCase{"empty_bundle_folder",
                     "(the bundle folder holds no ",
                     [](const std::wstring& d) {
                         // The folder stays empty, so the path exists but there is no binary
                         // inside to load.
                         CreateDirectoryW((d + L"\\Empty.vst3").c_str(), nullptr);
                         return std::vector<std::wstring>{
                             L"process",        L"--plugin", d + L"\\Empty.vst3", L"--in",
                             d + L"\\good.wav", L"--out",    d + L"\\out.wav"};
                     },
                     {"(there is no such file)"}},
        BadInputCase{
            "bundle_of_no_plugin",
            "Pendrel refused the plug-in",
            [](const std::wstring& d) {
                const std::wstring bundle = d + L"\\NoPlugin.vst3";
                // CreateDirectoryW makes one level at a time, so the parents have to come first;
                // the empty string stands for the bundle folder itself.
                for (const wchar_t* sub : {L"", L"\\Contents", L"\\Contents\\x86_64-win"}) {
                    CreateDirectoryW((bundle + sub).c_str(), nullptr);
                }
                // The copy takes the bundle's own name in the place where a VST 3 bundle keeps its
                // 64-bit Windows binary. The bundle is thus complete, and the refusal has to come
                // from the module's content. FALSE lets the copy replace an existing file.
                CopyFileW((binDirectory() + L"\\e2e\\NotAnEffect.vst3").c_str(),
                          (bundle + L"\\Contents\\x86_64-win\\NoPlugin.vst3").c_str(), FALSE);
                return std::vector<std::wstring>{L"process",      L"--plugin",       bundle,
                                                 L"--in",         d + L"\\good.wav", L"--out",
                                                 d + L"\\out.wav"};
            },
            {"(there is no such file)", "(the bundle folder holds no "}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
