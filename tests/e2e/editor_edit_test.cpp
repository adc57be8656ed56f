// The sample plug-in's editor, worked from outside while `gui` plays its tone:
// a slider drag travels beginEdit/performEdit/endEdit through Pendrel to the
// processor, is heard at the output and is kept in the saved state.
#include "host_run.h"
#include "wave.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>

namespace e2e {
namespace {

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

struct Search {
    DWORD processId;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64];
    if (owner == search->processId && GetClassNameW(window, name, 64) > 0 &&
        std::wcscmp(name, search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK matchChild(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    wchar_t name[64];
    if (GetClassNameW(window, name, 64) > 0 && std::wcscmp(name, search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The output level the host bar shows ("out <left> / <right> dBFS"), or +1 when none yet.
double shownOutputDb(HWND hostBar) {
    wchar_t text[256] = {};
    GetWindowTextW(hostBar, text, 256);
    const wchar_t* out = std::wcsstr(text, L"out ");
    return out != nullptr ? std::wcstod(out + 4, nullptr) : 1.0;
}

double storedDouble(const std::vector<unsigned char>& bytes, size_t at) {
    double value = 0.0;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}

TEST(EditorEdit, SliderDragReachesTheProcessorAndTheSavedState) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display (Wine's null driver shows no windows)";
    }
    const std::wstring dir = workDirectory(L"editor-edit");
    const std::wstring state = dir + L"\\state.bin";
    HostProcess host({L"gui", L"--plugin", samplePlugin(), L"--state-out", state});
    ASSERT_TRUE(host.started());

    Search mainSearch{host.id(), L"PendrelHostWindow", nullptr};
    ASSERT_TRUE(eventually([&] {
        EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&mainSearch));
        return mainSearch.found != nullptr;
    }));
    // The window's children are made after the window itself.
    HWND hostBar = nullptr;
    ASSERT_TRUE(eventually([&] {
        hostBar = FindWindowExW(mainSearch.found, nullptr, L"STATIC", nullptr);
        return hostBar != nullptr;
    }));
    // The -12 dBFS tone at the plug-in's default -6 dB.
    ASSERT_TRUE(eventually([&] { return std::fabs(shownOutputDb(hostBar) + 18.0) < 0.2; }))
        << shownOutputDb(hostBar);
    Search editorSearch{0, L"TiltGainEditor", nullptr};
    EnumChildWindows(mainSearch.found, matchChild, reinterpret_cast<LPARAM>(&editorSearch));
    ASSERT_NE(editorSearch.found, nullptr) << "no editor window in the host window";

    // The gain track runs from x 70 to 260 at y 62: x 118 is 48/190 of the way.
    const LPARAM point = MAKELPARAM(118, 62);
    PostMessageW(editorSearch.found, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(editorSearch.found, WM_MOUSEMOVE, MK_LBUTTON, point);
    PostMessageW(editorSearch.found, WM_LBUTTONUP, 0, point);
    const double expectedGainDb = -24.0 + 48.0 * 48.0 / 190.0;
    EXPECT_TRUE(eventually([&] {
        return std::fabs(shownOutputDb(hostBar) - (-12.0 + expectedGainDb)) < 0.2;
    })) << "output stays at "
        << shownOutputDb(hostBar) << " dBFS";

    PostMessageW(mainSearch.found, WM_CLOSE, 0, 0);
    const HostRun run = host.finish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<unsigned char> saved = readBytes(state);
    // Header, the 20-byte component state, no controller state, the trailer.
    ASSERT_EQ(saved.size(), 1300u + 20u + 32u) << run.output;
    EXPECT_EQ(std::memcmp(&saved[1300], "TGS1", 4), 0);
    EXPECT_NEAR(storedDouble(saved, 1304), 48.0 / 190.0, 1e-9);
    EXPECT_EQ(storedDouble(saved, 1312), 0.5) << "the tilt was not touched";
}

} // namespace
} // namespace e2e
