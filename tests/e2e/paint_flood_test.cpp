// `pendrel-host gui` beside a plug-in editor that invalidates itself inside
// its own WM_PAINT: a paint always waits on the window thread, so no WM_TIMER
// of that thread ever comes. The host's own periodic work (the host bar's
// levels, the screenshot's moment) and its pumps must not depend on them, and
// the run ends on time.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <functional>

namespace e2e {
namespace {

constexpr unsigned long kEndBoundMs = 60000;
constexpr int kBarHeight = 43;
constexpr uint32_t kEditorColour = 0x2878C8; // the fixture editor's RGB(40, 120, 200)

std::wstring floodingPlugin() {
    return binDirectory() + L"\\fixtures\\view_repaints_itself.vst3";
}

// Polls `condition` every 20 ms, for at most a generous bound.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

HWND hostWindowOf(unsigned long processId) {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"PendrelHostWindow", nullptr);
         window != nullptr;
         window = FindWindowExW(nullptr, window, L"PendrelHostWindow", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) {
            return window;
        }
    }
    return nullptr;
}

// The output level the host bar shows ("out <left> / <right> dBFS").
double shownOutputDb(HWND hostBar) {
    wchar_t text[256] = {};
    GetWindowTextW(hostBar, text, 256);
    const wchar_t* out = std::wcsstr(text, L"out ");
    return out != nullptr ? std::wcstod(out + 4, nullptr) : 1.0;
}

class GuiPaintFlood : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display: no window is shown, so nothing paints";
        }
    }
};

// The screenshot is taken when asked for, the state saved, and the run ends.
TEST_F(GuiPaintFlood, TheScreenshotAndTheSavedStateComeAndTheRunEnds) {
    const std::wstring dir = workDirectory(L"gui-paint-flood");
    const std::wstring picture = dir + L"\\window.bmp";
    const std::wstring state = dir + L"\\state.bin";
    HostProcess host({L"gui", L"--plugin", floodingPlugin(), L"--screenshot", picture,
                      L"--after-ms", L"1000", L"--state-out", state});
    ASSERT_TRUE(host.started());
    const HostRun run = host.finishWithin(kEndBoundMs);
    ASSERT_TRUE(run.endedInTime) << "still running after " << kEndBoundMs << " ms\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("screenshot: ")) << run.output;
    EXPECT_TRUE(run.has("state: ")) << run.output;

    Bitmap bitmap;
    ASSERT_TRUE(readBmp(picture, bitmap)) << run.output;
    ASSERT_GT(bitmap.height, kBarHeight + 10);
    EXPECT_EQ(bitmap.at(10, kBarHeight + 10), kEditorColour) << "the editor is not in the picture";
    // The module's path, the plug-in's name, then its 16 bytes of state.
    EXPECT_GE(readBytes(state).size(), 1300u + 16u) << run.output;
}

// The host bar follows the tone through the plug-in, and closing the window
// ends the run.
TEST_F(GuiPaintFlood, TheHostBarFollowsTheToneAndClosingEndsTheRun) {
    HostProcess host({L"gui", L"--plugin", floodingPlugin()});
    ASSERT_TRUE(host.started());
    HWND main = nullptr;
    ASSERT_TRUE(eventually([&] { return (main = hostWindowOf(host.id())) != nullptr; }));
    HWND hostBar = nullptr;
    ASSERT_TRUE(eventually(
        [&] { return (hostBar = FindWindowExW(main, nullptr, L"STATIC", nullptr)) != nullptr; }));
    // The -12 dBFS tone at the fixture's default gain (x 1).
    EXPECT_TRUE(eventually([&] { return std::fabs(shownOutputDb(hostBar) + 12.0) < 0.2; }))
        << "the host bar stays at " << shownOutputDb(hostBar) << " dBFS";

    PostMessageW(main, WM_CLOSE, 0, 0);
    const HostRun run = host.finishWithin(kEndBoundMs);
    ASSERT_TRUE(run.endedInTime) << "still running " << kEndBoundMs << " ms after WM_CLOSE\n"
                                 << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

} // namespace
} // namespace e2e
