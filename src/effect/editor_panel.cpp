// The editor panel: the 43-pixel bar (Browse, "Status: ", the status text) and
// below it the container that holds the plug-in's own editor.
#include "effect/pendrel_plugin.h"

#include "contract/scoped_ref.h"
#include "vst3/critical_section.h"
#include "effect/effect_scopes.h"
#include "effect/embed_view.h"

#include <cstring>
#include <string>

using namespace Steinberg;

namespace pendrel {

namespace {
constexpr int kBrowseX = 10;
constexpr int kBrowseY = 10;
constexpr int kCaptionGap = 20;
constexpr int kCaptionDrop = 5;
constexpr int kEmptyContainerWidth = 300;
constexpr int kEmptyContainerHeight = -1;
// Provisional: the container is resized once the view's or panel's own size is known.
constexpr int kFirstContainerSize = 100;
constexpr int kEmptyPanelWidth = 300;
constexpr int kEmptyPanelHeight = 42;

void setText(RControl* control, RString* text) {
    ScopedRef<RString> held(text);
    control->setText(held.get());
}

// Takes the pointer by reference so the member itself becomes null: a repeated call does nothing,
// and onClick can tell that the button is gone.
template <class T> void releaseControl(T*& control) {
    if (control != nullptr) {
        control->release();
        control = nullptr;
    }
}
} // namespace

// Creates the child window below the bar and stores its handle both here and in plugFrame;
// releasePanel has to clear the two together.
HWND PendrelPlugin::createContainer(HWND parent, int width, int height) {
    HWND container = CreateWindowExW(WS_EX_CONTROLPARENT, L"PENDREL_CONTAINER", nullptr,
                                     WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, kTopBarHeight,
                                     width, height, parent, nullptr, moduleInstance, nullptr);
    containerWindow = container;
    plugFrame.containerWindow = container;
    return container;
}

void PendrelPlugin::buildBar(HWND parent) {
    editorHost->createButton(parent, &browseButton);
    browseButton->setPosition(kBrowseX, kBrowseY);
    setText(browseButton, stringFromUtf16(L"Browse"));
    browseButton->setListener(static_cast<ARButtonListener*>(this));

    editorHost->createLabel(parent, 0, &statusCaption);
    // Each control is placed from the measured extent of the one before it, read after that one
    // got its text. With a button 80 wide the caption lands at x 10 + 80 + 20 = 110 and y 10 + 5 =
    // 15.
    statusCaption->setPosition(browseButton->getX() + browseButton->getWidth() + kCaptionGap,
                               browseButton->getY() + kCaptionDrop);
    setText(statusCaption, stringFromUtf16(L"Status: "));

    editorHost->createLabel(parent, 0, &statusLabel);
    statusLabel->setPosition(statusCaption->getX() + statusCaption->getWidth(),
                             statusCaption->getY());
    char text[kStatusTextBytes];
    bool isError = false;
    {
        // Text and error flag are copied under one hold of the guard, so they belong to the same
        // message, and the host's label is called after the guard's scope has ended.
        ScopedLock guard(statusGuard);
        std::memcpy(text, statusText, sizeof(text));
        isError = statusIsError != 0;
    }
    statusLabel->setTextColor(isError ? kErrorColour : kInfoColour);
    setText(statusLabel,
            text[0] != '\0' ? stringFromUtf8(text) : stringFromUtf16(L"Please browse a plugin..."));
}

void PendrelPlugin::openEditor(HWND parent) {
    noThrow([&] {
        EntryScope entry(*this);
        // The bar is made of the host's controls: no lock held while it runs.
        ownerWindow = editorHost->getOwnerWindow();
        panelParent = parent;
        buildBar(parent);

        std::string name;
        {
            // This hold covers reading the plug-in pointer, embedding the view and copying the
            // name; showInfo later works from the copy, not from the plug-in record.
            Serial serial(*this);
            VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
            if (loaded != nullptr && loaded->controller) {
                // Its editor, or our parameter panel where it has none.
                HWND container = createContainer(parent, kFirstContainerSize, kFirstContainerSize);
                const ViewRect rect = embedView(*loaded, plugFrame, container);
                // The generic panel sets only embedding, so both are tested. If that panel cannot
                // be created, embedView returns an all-zero rectangle, which must not be
                // remembered as a size.
                if (loaded->view || loaded->embedding) {
                    rememberViewSize(rect);
                }
            } else {
                // No plug-in, or one without a controller: the bar alone.
                createContainer(parent, kEmptyContainerWidth, kEmptyContainerHeight);
            }
            if (loaded != nullptr) {
                name = loaded->name();
            }
        }
        if (!name.empty()) {
            // The panel is not open yet: this only becomes the kept message.
            showInfo(name.c_str());
        }
        editorOpen = true;
    });
}

// Asks the live view for its current size when there is one; a plug-in shown through the generic
// panel has no view and relies on the size remembered earlier. The bar is added to the height, so
// a 640 by 480 view gives 640 by 523. With no plug-in loaded, a remembered size is ignored.
void PendrelPlugin::getEditorSize(int* width, int* height) {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        if (loaded != nullptr && loaded->view) {
            ViewRect rect{};
            loaded->view->getSize(&rect);
            rememberViewSize(rect);
        }
        if (loaded != nullptr && hasViewSize) {
            *width = lastViewSize.getWidth();
            *height = lastViewSize.getHeight() + kTopBarHeight;
        } else {
            *width = kEmptyPanelWidth;
            *height = kEmptyPanelHeight;
        }
    });
}

void PendrelPlugin::closeEditor() {
    noThrow([&] {
        EntryScope entry(*this);
        releasePanel();
    });
}

// The order matters: the view is removed while its parent window still exists, and only then is
// the container destroyed. DestroyWindow sends messages before it returns, and it runs after this
// function's own hold on stateLock has ended.
void PendrelPlugin::releasePanel() {
    releaseControl(browseButton);
    releaseControl(statusCaption);
    releaseControl(statusLabel);
    {
        Serial serial(*this);
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            loaded->removeView();
        }
    }
    if (containerWindow != nullptr) {
        DestroyWindow(containerWindow);
    }
    // No later resize may reach a destroyed handle.
    containerWindow = nullptr;
    plugFrame.containerWindow = nullptr;
    panelParent = nullptr;
    editorOpen = false;
}

} // namespace pendrel
