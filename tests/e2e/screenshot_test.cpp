// `pendrel-host gui --screenshot`: the window as a user sees it.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace e2e {
namespace {

constexpr int kBarHeight = 43;
constexpr uint32_t kEditorBackground = 0x1C2C4E; // the sample editor's RGB(28, 44, 78)

// The information colour COLORREF 0x32FF00 is RGB(0, 255, 50); text edges are
// blended with the background, so the core of the glyphs is looked for.
bool isStatusGreen(uint32_t pixel) {
    const int r = static_cast<int>(pixel >> 16), g = static_cast<int>((pixel >> 8) & 0xff),
              b = static_cast<int>(pixel & 0xff);
    return r <= 40 && g >= 215 && b >= 20 && b <= 80;
}

struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1, count = 0;
    void add(int x, int y) {
        left = x < left ? x : left;
        top = y < top ? y : top;
        right = x > right ? x : right;
        bottom = y > bottom ? y : bottom;
        ++count;
    }
};

TEST(GuiScreenshot, GreenStatusInTheBarAndTheEditorBelowIt) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display (Wine's null driver shows no windows)";
    }
    const std::wstring dir = workDirectory(L"screenshot");
    const std::wstring picture = dir + L"\\window.bmp";
    const HostRun run = runHost(
        {L"gui", L"--plugin", samplePlugin(), L"--screenshot", picture, L"--after-ms", L"2500"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Bitmap bitmap;
    ASSERT_TRUE(readBmp(picture, bitmap)) << run.output;
    ASSERT_GT(bitmap.height, kBarHeight);

    Box green, editor;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            if (isStatusGreen(bitmap.at(x, y))) {
                green.add(x, y);
            }
            if (bitmap.at(x, y) == kEditorBackground) {
                editor.add(x, y);
            }
        }
    }
    ASSERT_GT(green.count, 0) << "no status text in the information colour";
    // Right of the Browse button (at x 10, at least 75 wide) and its caption, in the bar.
    EXPECT_GT(green.left, 105);
    EXPECT_LT(green.bottom, kBarHeight);

    ASSERT_GT(editor.count, 0) << "the editor is not in the picture";
    EXPECT_EQ(editor.left, 0);
    EXPECT_EQ(editor.top, kBarHeight) << "the editor's window is not right below the bar";
    EXPECT_GE(editor.right, 300);
    EXPECT_GE(editor.bottom, kBarHeight + 100);
}

} // namespace
} // namespace e2e
