// The host's main window: the effect's area on top (the effect builds its
// panel in it) and a host bar below it. Hidden for the console commands.
#pragma once

#include "host/editor_host.h"
#include "formats/image_file.h"

#include "base/posted_timer.h"

#include <functional>
#include <string>

namespace host {

class EffectWindow final : public EffectArea {
public:
    static constexpr int kHostBarHeight = 22;
    static constexpr COLORREF kAreaBackground = RGB(48, 48, 52);

    EffectWindow() = default;
    EffectWindow(const EffectWindow&) = delete;
    EffectWindow& operator=(const EffectWindow&) = delete;
    ~EffectWindow();

    bool create(bool visible, std::string& error);
    HWND mainWindow() const { return main; }
    HWND effectArea() const { return area; }
    void setTitle(const std::wstring& title);
    void setHostBarText(const std::wstring& text);
    bool capture(Picture& picture);
    // Runs `action` on the window thread every `milliseconds`, or once after
    // them. Both come as posted messages: a plug-in's editor that repaints
    // inside its own drawing keeps a paint waiting for ever, and no WM_TIMER of
    // this thread would ever come.
    void every(unsigned milliseconds, std::function<void()> action);
    void after(unsigned milliseconds, std::function<void()> action);

    std::function<void()> onChanged; // after the effect's notifyChanged, on the window thread
    std::function<void()> onClose;

    HWND ownerWindow() override { return main; }
    void resizeEffectArea(int width, int height) override;
    void effectChanged() override;

private:
    static LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK areaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void layout();

    HWND main = nullptr;
    HWND area = nullptr;
    HWND hostBar = nullptr;
    HBRUSH areaBrush = nullptr;
    int areaWidth = 300;
    int areaHeight = 42;
    std::function<void()> periodic;
    std::function<void()> delayed;
    pendrel::PostedTimer periodicTicks;
    pendrel::PostedTimer delayedTicks;
};

} // namespace host
