// The host's push buttons and static texts as the effect sees them: real
// BUTTON and STATIC child windows, each sized to its text.
#pragma once

#include "host/host_object.h"

#include "contract/host_services.h"

#include <mutex>
#include <string>

namespace host {

class HostLabel;

// Told of every new text of a label (the effect sets the colour first).
class LabelObserver {
public:
    virtual void labelChanged(HostLabel& label) = 0;

protected:
    ~LabelObserver() = default;
};

// What the window procedure of the effect area needs to know of a control,
// found through a property of the control window.
class ControlWindow {
public:
    static ControlWindow* fromWindow(HWND window);
    virtual void clicked() {}
    // The colour to draw the text in, or false for the system's.
    virtual bool textColour(COLORREF&) const { return false; }
    // Controls alive right now, to show that the effect released all of its own.
    static int live();

protected:
    ControlWindow();
    ~ControlWindow();
    void attach(HWND created);
    void detach();
    HWND window = nullptr;
};

// The operations buttons and labels share.
template <class Face> class ControlFace : public HostObject<Face>, public ControlWindow {
public:
    void setText(pendrel::RString* text) override;
    void unused4() override {}
    void setPosition(int x, int y) override;
    void unused6() override {}
    void unused7() override {}
    void unused8() override {}
    int getWidth() override { return width; }
    void unused10() override {}
    int getX() override { return x; }
    int getY() override { return y; }

    std::wstring text() const {
        std::lock_guard<std::mutex> lock(guard);
        return currentText;
    }
    HWND handle() const { return window; }

protected:
    ControlFace(HWND parent, const wchar_t* windowClass, DWORD style, int id);
    ~ControlFace() override;
    virtual void textSet() {}
    // Button faces are wider than their text by a margin for the frame.
    virtual SIZE sizeFor(SIZE textSize) const = 0;

private:
    void fitToText();

    mutable std::mutex guard;
    std::wstring currentText;
    int x = 0, y = 0, width = 0, height = 0;
};

class HostButton final : public ControlFace<pendrel::RButton> {
public:
    HostButton(HWND parent, int id);
    int getId() override { return id; }
    void unused14() override {}
    void unused15() override {}
    void setListener(pendrel::ARButtonListener* listener) override;
    void clicked() override;

private:
    ~HostButton() override;
    SIZE sizeFor(SIZE textSize) const override;
    const int id;
    pendrel::ARButtonListener* listener = nullptr; // one reference
};

class HostLabel final : public ControlFace<pendrel::RLabel> {
public:
    HostLabel(HWND parent, LabelObserver* observer);
    void unused13() override {}
    void unused14() override {}
    void unused15() override {}
    void setTextColor(COLORREF color) override;
    bool textColour(COLORREF& colour) const override;
    bool hasColour() const { return coloured; }
    COLORREF colour() const { return textColor; }

private:
    ~HostLabel() override = default;
    void textSet() override;
    SIZE sizeFor(SIZE textSize) const override;
    LabelObserver* observer;
    COLORREF textColor = 0;
    bool coloured = false;
};

} // namespace host
