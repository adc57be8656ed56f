// `pendrel-host gui --screenshot`: the window as a user sees it.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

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

// A plug-in Pendrel refuses: the window shows why, and the exit status says
// the run failed, as process does.
TEST(GuiLoad, ARefusedPlugInEndsWithExitStatusOne) {
    const std::wstring dir = workDirectory(L"gui-refused");
    const HostRun run = runHost({L"gui", L"--plugin", binDirectory() + L"\\e2e\\NotAnEffect.vst3",
                                 L"--screenshot", dir + L"\\window.bmp", L"--after-ms", L"200"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.has("Pendrel refused the plug-in")) << run.output;
}

// The panel's alternating row bands, RGB(238, 241, 246) and RGB(222, 229, 239).
constexpr uint32_t kRowBands[2] = {0xEEF1F6, 0xDEE5EF};
constexpr int kPanelRowHeight = 30;

// A plug-in without a view: our parameter panel right below the bar, one band
// per parameter it shows (the fixture lists five, one of them hidden).
TEST(GuiScreenshot, GenericPanelShowsOneRowPerVisibleParameterBelowTheBar) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display (Wine's null driver shows no windows)";
    }
    const std::wstring dir = workDirectory(L"screenshot-panel");
    const std::wstring picture = dir + L"\\panel.bmp";
    const std::wstring plugin = binDirectory() + L"\\fixtures\\parameter_kinds.vst3";
    const HostRun run =
        runHost({L"gui", L"--plugin", plugin, L"--screenshot", picture, L"--after-ms", L"2500"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Bitmap bitmap;
    ASSERT_TRUE(readBmp(picture, bitmap)) << run.output;
    ASSERT_GT(bitmap.height, kBarHeight + kPanelRowHeight);

    Box green;
    for (int y = 0; y < kBarHeight; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            if (isStatusGreen(bitmap.at(x, y))) {
                green.add(x, y);
            }
        }
    }
    EXPECT_GT(green.count, 0) << "no status text in the information colour";

    // Down the left margin, where only the bands are painted: each band starts
    // where the one before ended, in the other colour, a row high.
    std::vector<int> bandTops;
    int expected = 0;
    int y = kBarHeight;
    while (y < bitmap.height && bitmap.at(2, y) == kRowBands[expected % 2]) {
        bandTops.push_back(y);
        const int top = y;
        while (y < bitmap.height && bitmap.at(2, y) == kRowBands[expected % 2]) {
            ++y;
        }
        EXPECT_EQ(y - top, kPanelRowHeight) << "band " << expected;
        ++expected;
    }
    EXPECT_EQ(bandTops.size(), 4u) << "Gain, Tone, Level and Mode; the hidden one has no row";
    // The same bands run across the panel's width behind the controls.
    for (int band = 0; band < static_cast<int>(bandTops.size()); ++band) {
        EXPECT_EQ(bitmap.at(bitmap.width - 3, bandTops[band] + 1), kRowBands[band % 2]);
    }
}

} // namespace
} // namespace e2e
