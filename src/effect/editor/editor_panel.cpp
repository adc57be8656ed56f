// The editor panel: the 43-pixel bar (Browse, Presets, "Status: ", the status
// text) and below it the container that holds the plug-in's own editor.
#include "effect/pendrel_plugin.h"

#include "contract/scoped_ref.h"
#include "base/critical_section.h"
#include "effect/threads/effect_scopes.h"
#include "effect/editor/embed_view.h"
#include "vst3/catalogue/catalogue_service.h"

#include <cstring>
#include <string>

using namespace Steinberg;

namespace pendrel {

namespace {
constexpr int kBrowseX = 10;
constexpr int kBrowseY = 10;
constexpr int kButtonGap = 4;
constexpr int kCaptionGap = 10;
constexpr int kCaptionDrop = 5;

void setText(RControl* control, RString* text) {
    ScopedRef<RString> held(text);
    control->setText(held.get());
}

} // namespace

HWND PendrelPlugin::createContainer(HWND parent, int width, int height) {
    HWND container = CreateWindowExW(WS_EX_CONTROLPARENT, kContainerClass, nullptr,
                                     WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, kTopBarHeight,
                                     width, height, parent, nullptr, moduleInstance, nullptr);
    panel.containerWindow = container;
    plugFrame.containerWindow = container;
    return container;
}

void PendrelPlugin::buildBar(HWND parent) {
    editorHost->createButton(parent, panel.browseButton.put());
    RButton* browse = panel.browseButton.get();
    browse->setPosition(kBrowseX, kBrowseY);
    setText(browse, stringFromUtf16(L"Browse"));
    browse->setListener(static_cast<ARButtonListener*>(this));

    editorHost->createButton(parent, panel.presetsButton.put());
    RButton* presets = panel.presetsButton.get();
    presets->setPosition(browse->getX() + browse->getWidth() + kButtonGap, browse->getY());
    setText(presets, stringFromUtf16(L"Presets"));
    presets->setListener(static_cast<ARButtonListener*>(this));

    editorHost->createLabel(parent, 0, panel.statusCaption.put());
    RLabel* caption = panel.statusCaption.get();
    caption->setPosition(presets->getX() + presets->getWidth() + kCaptionGap,
                         presets->getY() + kCaptionDrop);
    setText(caption, stringFromUtf16(L"Status: "));

    editorHost->createLabel(parent, 0, panel.statusLabel.put());
    RLabel* label = panel.statusLabel.get();
    panel.statusAt = POINT{caption->getX() + caption->getWidth(), caption->getY()};
    label->setPosition(panel.statusAt.x, panel.statusAt.y);
    const StatusLine::Shown shown = status.read();
    label->setTextColor(shown.isError ? kErrorColour : kInfoColour);
    setText(label, !shown.text.empty() ? statusString(shown.text)
                                       : stringFromUtf16(L"Please browse a plugin..."));
}

// The panel is made, sized and ended on the window thread, whichever thread
// the host calls from: the plug-in's view is created and attached there. Handed
// over, an opening and a closing keep their order in its queue.
void PendrelPlugin::openEditor(HWND parent) {
    placeEntry([this, parent] { panelRequest(PanelOp::open, parent); });
}

void PendrelPlugin::panelRequest(PanelOp op, HWND parent) {
    windowRole.check("the panel");
    if (panel.busy) {
        panel.requests.emplace_back(op, parent);
        return;
    }
    FlagScope busy(panel.busy);
    panel.requests.emplace_back(op, parent);
    while (!panel.requests.empty()) {
        const auto [next, window] = panel.requests.front();
        panel.requests.pop_front();
        if (next == PanelOp::open) {
            openPanel(window);
        } else {
            releasePanel();
        }
    }
}

void PendrelPlugin::openPanel(HWND parent) {
    // The installed plug-ins are listed again on the catalogue's own thread,
    // so the Browse menu knows them when the user gets to it.
    catalogue::CatalogueService::shared().refresh();
    // The bar is made of the host's controls: no lock held while it runs.
    panel.ownerWindow = editorHost->getOwnerWindow();
    panel.parent = parent;
    buildBar(parent);

    std::string name;
    {
        Serial serial(*this);
        VST3Plugin* current = loaded();
        bool embedded = false;
        if (current != nullptr) {
            current->checkThread("the panel");
            name = current->name();
            if (current->controller() != nullptr) {
                // Its editor, or our parameter panel where it has none.
                HWND container = createContainer(parent, kFirstContainerSize, kFirstContainerSize);
                const ViewRect rect = embedView(*current, plugFrame, container);
                if (current->showsEditor()) {
                    rememberViewSize(rect);
                }
                embedded = true;
                if (current->crashed()) {
                    name.clear(); // switched off on the way out, with its own text
                }
            }
        }
        if (!embedded) {
            // No plug-in, or one without a controller: the bar alone.
            createContainer(parent, kEmptyContainerWidth, kEmptyContainerHeight);
        }
    }
    if (!name.empty()) {
        // The panel is not open yet: this only becomes the kept message.
        showInfo(name.c_str());
    }
    panel.editorOpen = true;
}

void PendrelPlugin::getEditorSize(int* width, int* height) {
    // Another thread's question never reaches the plug-in there: when the
    // window thread does not answer in time, the last size it saw answers.
    placeEntry([this, width, height] { editorSize(width, height); }, {},
               [this, width, height] { knownEditorSize(width, height); });
}

void PendrelPlugin::editorSize(int* width, int* height) {
    windowRole.check("getEditorSize");
    Serial serial(*this);
    VST3Plugin* current = loaded();
    if (current != nullptr) {
        current->checkThread("getSize");
        if (IPlugView* view = current->editor().view.get()) {
            ViewRect rect{};
            if (current->calls().run([&] { view->getSize(&rect); })) {
                rememberViewSize(rect);
            }
        }
    }
    if (current != nullptr && panel.hasViewSize) {
        *width = hostWidthFor(panel.lastViewSize.getWidth());
        *height = panel.lastViewSize.getHeight() + kTopBarHeight;
    } else {
        *width = kEmptyPanelWidth;
        *height = kEmptyPanelHeight;
    }
}

void PendrelPlugin::knownEditorSize(int* width, int* height) const {
    // As the window thread answers, from what it published: the plug-in as of
    // its swap, the view's size as the panel last saw it.
    ScopedLock guard(handOff.guard);
    if (!handOff.shownPath.empty() && handOff.hasViewSize) {
        *width = hostWidthFor(handOff.viewSize.getWidth());
        *height = handOff.viewSize.getHeight() + kTopBarHeight;
    } else {
        *width = kEmptyPanelWidth;
        *height = kEmptyPanelHeight;
    }
}

void PendrelPlugin::closeEditor() {
    placeEntry([this] { panelRequest(PanelOp::close, nullptr); });
}

void PendrelPlugin::releasePanel() {
    panel.browseButton.reset();
    panel.presetsButton.reset();
    panel.statusCaption.reset();
    panel.statusLabel.reset();
    {
        Serial serial(*this);
        if (VST3Plugin* current = loaded()) {
            current->removeView();
        }
    }
    if (panel.containerWindow != nullptr) {
        DestroyWindow(panel.containerWindow);
    }
    // No later resize may reach a destroyed handle.
    panel.containerWindow = nullptr;
    plugFrame.containerWindow = nullptr;
    panel.parent = nullptr;
    panel.editorOpen = false;
}

} // namespace pendrel
