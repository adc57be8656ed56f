// A plug-in loaded in a worker process behaves as the same plug-in loaded in
// ours: a table of fixtures, each loaded both ways, fed the same blocks and
// edits, gives the same samples bit for bit and the same states byte for
// byte.
#include "loaded_fixture.h"

#include "vst3/state/growing_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Steinberg::IBStream;
using Steinberg::owned;

constexpr Steinberg::Vst::ParamID kGainId = 100; // the fixtures' gain: 0.5 is unity

struct Outcome {
    bool loaded = false;
    std::vector<std::string> status;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<unsigned char> componentState;
    std::vector<unsigned char> controllerState;
    double gainShown = -1;
    double gainAfterSet = -1; // read right after a setParamNormalized
    int callsSeenHere = 0;    // the fixture's journal lines in this process
};

std::vector<unsigned char> bytesOf(GrowingMemoryStream& stream) {
    const auto* data = reinterpret_cast<const unsigned char*>(stream.getData());
    return std::vector<unsigned char>(data, data + stream.getSize());
}

// Loads `fixtureName` in `place`, runs three blocks with an edit before the
// second, and reads back both states and the controller's gain.
Outcome runFixture(const char* fixtureName, PluginPlace place) {
    Outcome run;
    journal::clear();
    RecordingStatus status;
    auto plugin = std::make_unique<VST3Plugin>();
    run.loaded = plugin->loadModule(fixture(fixtureName).c_str(), nullptr, status, place);
    run.status = status.shown;
    if (!run.loaded) {
        return run;
    }
    plugin->setupProcessing(256, 48000.0f);
    plugin->activate();
    constexpr int kFrames = 256;
    std::vector<float> inL(kFrames);
    std::vector<float> inR(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        inL[static_cast<size_t>(i)] = 0.001f * static_cast<float>(i) - 0.1f;
        inR[static_cast<size_t>(i)] = 0.3f - 0.002f * static_cast<float>(i);
    }
    for (int blockIndex = 0; blockIndex < 3; ++blockIndex) {
        if (blockIndex == 1) {
            inside(*plugin).hostContext().performEdit(kGainId, 1.0);
        }
        std::vector<float> outL(kFrames, -9.0f);
        std::vector<float> outR(kFrames, -9.0f);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        inside(*plugin).processBlock(inputs, outputs, kFrames);
        run.left.insert(run.left.end(), outL.begin(), outL.end());
        run.right.insert(run.right.end(), outR.begin(), outR.end());
    }
    plugin->checkThread("the test");
    auto component = owned(new GrowingMemoryStream());
    plugin->component()->getState(component);
    run.componentState = bytesOf(*component);
    auto controller = owned(new GrowingMemoryStream());
    plugin->controller()->getState(controller);
    run.controllerState = bytesOf(*controller);
    run.gainShown = plugin->controller()->getParamNormalized(kGainId);
    // Values read in one go for a panel's refresh are never older than a
    // change made since.
    plugin->controller()->setParamNormalized(kGainId, 0.25);
    run.gainAfterSet = plugin->controller()->getParamNormalized(kGainId);
    VST3Plugin* record = plugin.release();
    EXPECT_FALSE(unloadPlugin(record));
    run.callsSeenHere = static_cast<int>(journal::lines().size());
    return run;
}

class SeparateParity : public testing::TestWithParam<const char*> {};

TEST_P(SeparateParity, SamplesAndStatesAreTheSameAsInProcess) {
    const Outcome here = runFixture(GetParam(), PluginPlace::inProcess);
    const Outcome there = runFixture(GetParam(), PluginPlace::separateProcess);
    ASSERT_TRUE(here.loaded);
    ASSERT_TRUE(there.loaded) << (there.status.empty() ? "" : there.status.back());
    EXPECT_EQ(there.status, here.status);
    ASSERT_EQ(there.left.size(), here.left.size());
    EXPECT_EQ(0, std::memcmp(there.left.data(), here.left.data(), here.left.size() * 4));
    EXPECT_EQ(0, std::memcmp(there.right.data(), here.right.data(), here.right.size() * 4));
    EXPECT_EQ(there.componentState, here.componentState);
    EXPECT_EQ(there.controllerState, here.controllerState);
    EXPECT_EQ(there.gainShown, here.gainShown);
    EXPECT_EQ(there.gainAfterSet, here.gainAfterSet);
    EXPECT_EQ(here.gainAfterSet, 0.25);
    // The plug-in ran in the worker: nothing of it reported to this process.
    EXPECT_GT(here.callsSeenHere, 0);
    EXPECT_EQ(there.callsSeenHere, 0);
    // The edit reached the processor: the last block is louder than the first.
    EXPECT_NE(there.left.back(), there.left.front());
}

// In the worker as in ours: every call into the plug-in on one thread, its
// window thread, and process on another, the block thread, whichever of our
// threads made the call. The fixture writes the thread of each call it gets.
TEST(SeparateThreads, EveryCallOnTheWorkersMainThreadAndProcessOnItsBlockThread) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"pendrel-threads-" +
                              std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(path.c_str());
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", path.c_str());
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_THREADS", L"1");
    const Outcome there = runFixture("normal", PluginPlace::separateProcess);
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_FILE", nullptr);
    SetEnvironmentVariableW(L"PENDREL_FIXTURE_JOURNAL_THREADS", nullptr);
    ASSERT_TRUE(there.loaded);

    std::vector<std::string> lines;
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the fixture wrote no journal";
        std::string text;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            text.append(buffer, read);
        }
        CloseHandle(file);
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(text.substr(at, end - at));
        }
    }
    DeleteFileW(path.c_str());
    std::string windowThread;
    std::string blockThread;
    int blocks = 0;
    for (const std::string& line : lines) {
        const size_t mark = line.rfind(" @thread=");
        ASSERT_NE(mark, std::string::npos) << line;
        const std::string thread = line.substr(mark + 9);
        std::string& expected =
            line.rfind("processor.process ", 0) == 0 ? blockThread : windowThread;
        blocks += &expected == &blockThread ? 1 : 0;
        if (expected.empty()) {
            expected = thread;
        }
        EXPECT_EQ(thread, expected) << line;
    }
    EXPECT_EQ(blocks, 3) << "every block reached the processor once";
    EXPECT_FALSE(windowThread.empty());
    EXPECT_NE(windowThread, blockThread);
    EXPECT_NE(windowThread, std::to_string(GetCurrentThreadId())) << "not in our process";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeparateParity, testing::Values("normal", "single_object"));

} // namespace
