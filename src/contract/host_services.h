// The host application's services as the effect calls them. The host implements
// these; positions are binding, so slots the effect never calls are declared as
// placeholders to keep the named operations at their positions.
#pragma once

#include "contract/rstring.h"

#include <windows.h>

namespace pendrel {

class RButton;
class RLabel;

class ARButtonListener : public RUnknown {
public:
    virtual void onClick(int buttonId) = 0; // 3
};

class RHost : public RUnknown {
public:
    // 0 means success and a counted reference in *service.
    virtual int getService(int id, void** service) = 0; // 3
};

constexpr int kEditorHostServiceId = 1001;

class REditorHost : public RUnknown {
public:
    virtual void createButton(HWND parent, RButton** button) = 0;        // 3
    virtual void createLabel(HWND parent, int zero, RLabel** label) = 0; // 4
    virtual void unused5() = 0;                                          // 5
    virtual void unused6() = 0;                                          // 6
    virtual void unused7() = 0;                                          // 7
    virtual void unused8() = 0;                                          // 8
    virtual HWND getOwnerWindow() = 0;                                   // 9
    virtual void unused10() = 0;                                         // 10
    virtual void resizeEditor(int zero, int width, int height) = 0;      // 11
    virtual void notifyChanged() = 0;                                    // 12
};

// The operations buttons and labels share, positions 3 to 12.
class RControl : public RUnknown {
public:
    virtual void setText(RString* text) = 0;    // 3: the host copies or adds a reference
    virtual void unused4() = 0;                 // 4
    virtual void setPosition(int x, int y) = 0; // 5
    virtual void unused6() = 0;                 // 6
    virtual void unused7() = 0;                 // 7
    virtual void unused8() = 0;                 // 8
    virtual int getWidth() = 0;                 // 9
    virtual void unused10() = 0;                // 10
    virtual int getX() = 0;                     // 11
    virtual int getY() = 0;                     // 12
};

class RButton : public RControl {
public:
    virtual int getId() = 0;                                  // 13
    virtual void unused14() = 0;                              // 14
    virtual void unused15() = 0;                              // 15
    virtual void setListener(ARButtonListener* listener) = 0; // 16
};

class RLabel : public RControl {
public:
    virtual void unused13() = 0;                   // 13
    virtual void unused14() = 0;                   // 14
    virtual void unused15() = 0;                   // 15
    virtual void setTextColor(COLORREF color) = 0; // 16
};

} // namespace pendrel
