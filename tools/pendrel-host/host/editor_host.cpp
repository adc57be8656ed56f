/*
 * Makes the controls an effect asks for, passes its resize requests on to the window that holds
 * its area, and answers service queries with one shared editor host.
 */
#include "host/editor_host.h"

namespace host {

void EditorHost::createButton(HWND parent, pendrel::RButton** button) {
    if (button != nullptr) {
        *button = new HostButton(parent, nextButtonId++);
    }
}

void EditorHost::createLabel(HWND parent, int, pendrel::RLabel** label) {
    if (label != nullptr) {
        *label = new HostLabel(parent, &observer);
    }
}

void EditorHost::resizeEditor(int, int width, int height) {
    ++resizes;
    area.resizeEffectArea(width, height);
}

int HostApplication::getService(int id, void** service) {
    if (service == nullptr) {
        return -1;
    }
    if (id != pendrel::kEditorHostServiceId) {
        *service = nullptr;
        return -1;
    }
    // This reference is the caller's to release, separate from the one HostApplication keeps.
    editorHost->addRef();
    *service = static_cast<pendrel::REditorHost*>(editorHost);
    return 0;
}

} // namespace host
