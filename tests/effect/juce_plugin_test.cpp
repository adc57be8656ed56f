// A plug-in built with JUCE (tests/fixtures/juce, "juce_gain") through the
// effect, driven on the test's main thread, which is the effect's window
// thread. JUCE's VST 3 layer makes its message thread (a hidden message window,
// its timers and asynchronous calls) the thread that creates its first object,
// and has every editor window created there: a view attached on another thread
// posts the creation to that thread and waits for it without a bound. Each step
// is bounded here, so a hang inside JUCE ends the program with a failure.
#include "effect/state/crc32c.h"
#include "lock_waiter.h"
#include "loading_effect.h"
#include "test_window.h"
#include "thread_helpers.h"
#include "watchdog.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Bytes = std::vector<unsigned char>;

constexpr DWORD kStepBoundMs = 30000;
constexpr int kFrames = 256;
constexpr size_t kComponentStateAt = 1300; // after the chunk's header

// JUCE's hidden message window among this thread's windows, or null.
HWND juceMessageWindowOfThisThread() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t title[16] = {};
            GetWindowTextW(window, title, 16);
            if (std::wcscmp(title, L"JUCEWindow") != 0) {
                return TRUE;
            }
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The first child of `parent` made from one of JUCE's window classes
// ("JUCE_<hex>"), or null.
HWND juceChildOf(HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (std::wcsncmp(name, L"JUCE_", 5) == 0) {
            return child;
        }
    }
    return nullptr;
}

struct Block {
    std::vector<float> in[2];
    std::vector<float> out[2];
};

// One block of a fixed stereo signal through the effect.
Block processBlock(RAudioEffect& effect) {
    Block block;
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        block.in[c].resize(kFrames);
        block.out[c].assign(kFrames, -9.0f);
        for (int i = 0; i < kFrames; ++i) {
            block.in[c][i] = (c == 0 ? 0.001f : -0.002f) * static_cast<float>(i + 1);
        }
        inputs[c] = block.in[c].data();
        outputs[c] = block.out[c].data();
    }
    effect.processAudio(inputs, outputs, kFrames);
    return block;
}

std::vector<float> times(const std::vector<float>& samples, float factor) {
    std::vector<float> result;
    for (float x : samples) {
        result.push_back(factor * x);
    }
    return result;
}

// Where the next journal line will be.
int journalEnd() {
    return static_cast<int>(journal::lines().size());
}

float floatAt(const Bytes& bytes, size_t at) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class JucePlugin : public LoadingEffect {
protected:
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        LoadingEffect::TearDown();
    }

    ParentWindow parent;
};

TEST_F(JucePlugin, ProcessesShowsItsEditorAndKeepsItsStateThroughTheEffect) {
    {
        Watchdog dog(kStepBoundMs, "loading the JUCE plug-in");
        ASSERT_TRUE(load("juce_gain")) << journal::dump();
    }
    EXPECT_GE(journal::indexOf("juce.prepareToPlay rate=44100 max=1024"), 0) << journal::dump();
    EXPECT_NE(juceMessageWindowOfThisThread(), nullptr)
        << "JUCE's message thread is not the thread that loaded the plug-in";

    {
        Watchdog dog(kStepBoundMs, "a block through the JUCE plug-in at its default gain");
        const Block block = processBlock(*face());
        EXPECT_EQ(block.out[0], block.in[0]);
        EXPECT_EQ(block.out[1], block.in[1]);
    }
    EXPECT_EQ(journal::countOf("juce.processBlock samples=256"), 1) << journal::dump();

    {
        Watchdog dog(kStepBoundMs, "opening the panel with the JUCE editor");
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        ASSERT_NE(inside(effect()).containerWindow(), nullptr);
        HWND editor = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            editor = juceChildOf(inside(effect()).containerWindow());
            return editor != nullptr && clientSize(editor) == ClientSize{400, 300};
        })) << "no 400x300 JUCE window in the container\n"
            << journal::dump();
        EXPECT_EQ(GetWindowThreadProcessId(editor, nullptr), GetCurrentThreadId());
    }
    EXPECT_EQ(journal::countOf("juce.createEditor"), 1) << journal::dump();

    Bytes chunk;
    const int saving = journalEnd();
    {
        Watchdog dog(kStepBoundMs, "saving the JUCE plug-in's state");
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        ASSERT_GT(size, static_cast<int>(kComponentStateAt + sizeof(float))) << journal::dump();
        const auto* bytes = static_cast<const unsigned char*>(data);
        chunk.assign(bytes, bytes + size);
    }
    EXPECT_GE(journal::indexOf("juce.getStateInformation bytes=4", saving), 0) << journal::dump();
    // The processor's 4 bytes lead the component state, JUCE's own data follows.
    ASSERT_EQ(floatAt(chunk, kComponentStateAt), 0.5f);

    {
        Watchdog dog(kStepBoundMs, "restoring the JUCE plug-in with gain 1");
        const float fullGain = 1.0f;
        std::memcpy(chunk.data() + kComponentStateAt, &fullGain, sizeof fullGain);
        // A change made on purpose: the component side's checksum follows it
        // (the trailer's length of that side stands 16 bytes before its end).
        unsigned char* trailer = chunk.data() + chunk.size() - pendrel::kChunkTrailerBytes;
        uint64_t componentBytes = 0;
        std::memcpy(&componentBytes, trailer + 16, sizeof componentBytes);
        const uint32_t crc =
            pendrel::crc32c(chunk.data() + kComponentStateAt, static_cast<size_t>(componentBytes));
        std::memcpy(trailer + 8, &crc, sizeof crc);
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
        EXPECT_EQ(journal::countOf("juce.setStateInformation bytes=4 gain=1"), 1)
            << journal::dump();
        const Block block = processBlock(*face());
        EXPECT_EQ(block.out[0], times(block.in[0], 2.0f));
        EXPECT_EQ(block.out[1], times(block.in[1], 2.0f));
    }

    {
        Watchdog dog(kStepBoundMs, "closing the panel with the JUCE editor");
        face()->closeEditor();
        EXPECT_TRUE(pumpUntil([] { return journal::countOf("juce.editor.destroy") == 1; }))
            << journal::dump();
    }

    const int releasing = journalEnd();
    {
        Watchdog dog(kStepBoundMs, "the last release of an effect with the JUCE plug-in");
        EXPECT_EQ(reference.release(), 0);
    }
    EXPECT_GE(journal::indexOf("juce.releaseResources", releasing), 0) << journal::dump();
    // A window left behind would point into the freed module.
    EXPECT_EQ(juceMessageWindowOfThisThread(), nullptr);
}

// The kind of plug-in that hung the window thread for good when a project was
// restored on a loader thread: JUCE makes the thread that creates its first
// object its message thread, and later has the editor's windows made there.
// Whether the window thread runs its loop already or has not dispatched
// anything yet (right after init, a host busy opening the project), the
// restore runs there, and the editor embeds.
class JuceRestore : public JucePlugin, public testing::WithParamInterface<bool> {};

TEST_P(JuceRestore, FromALoaderThreadItsEditorEmbedsOnTheWindowThread) {
    const bool looping = GetParam();
    ASSERT_NE(parent.handle(), nullptr);
    face()->openEditor(parent.handle());
    if (looping) {
        ASSERT_TRUE(runLoopOnce(effect()));
    }
    // A chunk of the module path alone: the plug-in with its own defaults.
    Bytes chunk(kComponentStateAt, 0);
    const std::wstring path = pendrel_test::fixturePath("juce_gain");
    std::memcpy(chunk.data(), path.c_str(), path.size() * sizeof(wchar_t));
    Watchdog dog(kStepBoundMs, "a loader-thread restore of the JUCE plug-in and its editor");

    Worker loader([&] { face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size())); });
    if (!looping) {
        ASSERT_TRUE(workWaits(effect())); // not pumping yet: it waits for the window thread
        EXPECT_EQ(journal::countOf("juce."), 0) << "the plug-in was made on the loader thread";
    }
    ASSERT_TRUE(pumpUntil([&] { return loader.done(); }));
    loader.join();
    HWND editor = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        editor = inside(effect()).containerWindow() != nullptr
                     ? juceChildOf(inside(effect()).containerWindow())
                     : nullptr;
        return editor != nullptr && clientSize(editor) == ClientSize{400, 300};
    })) << "the JUCE editor did not embed\n"
        << journal::dump();
    EXPECT_EQ(GetWindowThreadProcessId(editor, nullptr), GetCurrentThreadId());
    EXPECT_NE(juceMessageWindowOfThisThread(), nullptr)
        << "JUCE's message thread is not the window thread";
    for (const journal::Entry& entry : journal::entries()) {
        if (entry.line.rfind("juce.", 0) == 0 && entry.line.rfind("juce.processBlock", 0) != 0) {
            EXPECT_EQ(entry.thread, GetCurrentThreadId()) << entry.line;
        }
    }
    const Block block = processBlock(*face());
    EXPECT_EQ(block.out[0], block.in[0]);
}

INSTANTIATE_TEST_SUITE_P(WindowThread, JuceRestore, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "looping" : "right_after_init");
                         });

} // namespace
