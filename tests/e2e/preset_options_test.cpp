// --preset-out and --preset-in: a preset written through the effect's Presets
// button loads back into a later run and gives the same sound; presets that
// Pendrel refuses stop the run with its own message.
#include "host_run.h"
#include "wave.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace e2e {
namespace {

std::wstring fixtureModule(const char* name) {
    return binDirectory() + L"\\fixtures\\" + std::wstring(name, name + std::strlen(name)) +
           L".vst3";
}

const Signal kInput = sine(1000.0, -6.0, 0.25, 48000);

TEST(PresetOptions, APresetSavedByOneRunGivesTheNextItsSound) {
    const std::wstring dir = workDirectory(L"preset-round-trip");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    const std::wstring preset = dir + L"\\quiet.vstpreset";
    writeWav(in, kInput, Encoding::Float32, 2);

    // Gain 0.25 (x 0.5) set, then kept as a preset.
    HostRun run = runHost({L"process", L"--plugin", fixtureModule("normal"), L"--param",
                           L"100=0.25", L"--in", in, L"--out", out, L"--preset-out", preset});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("status: Preset saved!")) << run.output;
    const std::vector<unsigned char> file = readBytes(preset);
    ASSERT_GT(file.size(), 48u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VST3");

    // A fresh run at the default gain (x 1), the preset loaded first.
    run = runHost({L"process", L"--plugin", fixtureModule("normal"), L"--preset-in", preset,
                   L"--in", in, L"--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("status: Preset quiet loaded!")) << run.output;
    Signal result;
    ASSERT_TRUE(readFloatWav(out, result));
    ASSERT_EQ(result.left.size(), kInput.left.size());
    for (size_t i = 0; i < result.left.size(); i += 997) {
        ASSERT_FLOAT_EQ(result.left[i], 0.5f * kInput.left[i]) << "frame " << i;
    }
}

TEST(PresetOptions, APresetPendrelRefusesEndsTheRunWithItsMessage) {
    const std::wstring dir = workDirectory(L"preset-refused");
    const std::wstring in = dir + L"\\in.wav", out = dir + L"\\out.wav";
    writeWav(in, kInput, Encoding::Float32, 2);
    // A preset of the sample plug-in: another class than the fixture's.
    const std::wstring other = dir + L"\\other.vstpreset";
    HostRun made = runHost({L"process", L"--in", in, L"--out", out, L"--preset-out", other});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::wstring garbage = dir + L"\\garbage.vstpreset";
    ASSERT_TRUE(writeBytes(garbage, std::vector<unsigned char>(64, 'x')));

    struct Case {
        const char* name;
        std::wstring preset;
        const char* message;
    };
    const Case cases[] = {
        {"another plug-in's", other, "The preset belongs to another plugin!"},
        {"not a preset", garbage, "The preset file could not be read!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = runHost({L"process", L"--plugin", fixtureModule("normal"),
                                     L"--preset-in", c.preset, L"--in", in, L"--out", out});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.has(std::string("error: Pendrel did not load the preset ") +
                            narrow(c.preset) + ": " + c.message))
            << run.output;
    }
}

} // namespace
} // namespace e2e
