// What the thread tests share: chunks as an earlier save of a fixture wrote
// them, a window of the test thread whose messages run an action (so a test can
// act from inside a message loop, a plug-in's or a wait's), and the step that
// makes the test thread a window thread that runs a loop, as a host's does.
#pragma once

#include "loading_effect.h"
#include "test_window.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pendrel::test {

using Bytes = std::vector<unsigned char>;

// The module path, the plug-in name, the component state (gain, tone) and the
// controller state of the fixture `name`.
inline Bytes chunkFor(const char* name, double gain = 0.5) {
    Bytes bytes(1300, 0);
    const std::wstring path = pendrel_test::fixturePath(name);
    for (size_t i = 0; i < path.size() && i < 519; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(path[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(path[i] >> 8);
    }
    const std::string plugin = std::string("Fixture ") + name;
    std::memcpy(bytes.data() + 1040, plugin.data(), plugin.size());
    auto appendDouble = [&](double value) {
        unsigned char raw[8];
        std::memcpy(raw, &value, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    };
    appendDouble(gain);
    appendDouble(0.25);
    bytes.insert(bytes.end(), {'P', 'F', 'C', 'T'});
    appendDouble(1.0);
    return bytes;
}

// Runs an action when the thread's message loop dispatches to it: posted
// (post()) or sent (window(), from another thread).
class MessageTarget {
public:
    explicit MessageTarget(std::function<void()> onMessage) : action(std::move(onMessage)) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &MessageTarget::proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PendrelThreadsTestTarget";
        RegisterClassW(&windowClass);
        handle = CreateWindowExW(0, windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, windowClass.hInstance, this);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageTarget() { DestroyWindow(handle); }
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    void post() const { PostMessageW(handle, WM_APP, 0, 0); }
    HWND window() const { return handle; }
    int runs = 0;

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<MessageTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_APP && self != nullptr) {
            ++self->runs;
            self->action();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    std::function<void()> action;
    HWND handle = nullptr;
};

// The test thread called init, so it is the effect's window thread, and the
// effect hands other threads' work to it. Once it has dispatched a message of
// the effect's, as a host's message loop does, it counts as a window thread
// with a loop for good.
inline bool runLoopOnce(const PendrelPlugin& effect) {
    return pumpUntil([&] { return inside(effect).windowThread().hasDispatched(); });
}

// True once work handed over by another thread waits in the effect's
// window-thread queue, without this thread dispatching anything; false after a
// generous bound.
inline bool workWaits(const PendrelPlugin& effect) {
    for (int polls = 0; polls < 30000; ++polls) {
        if (inside(effect).windowThread().hasQueuedTasks()) {
            return true;
        }
        Sleep(1);
    }
    return false;
}

// An effect that loads fixtures, with a parent window for its panel, closed
// at the end of the test unless the test let the effect go.
class PanelEffect : public LoadingEffect {
protected:
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        LoadingEffect::TearDown();
    }
    void openPanel() {
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        ASSERT_NE(inside(effect()).containerWindow(), nullptr);
    }
    void restore(const Bytes& chunk) {
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    }

    ParentWindow parent;
};

} // namespace pendrel::test
