#include "panel_check.h"

#include <string>

namespace host {

namespace {

std::string sizeText(Session& session) {
    int width = 0, height = 0;
    session.effect()->getEditorSize(&width, &height);
    return "panel " + std::to_string(width) + "x" + std::to_string(height);
}

Verdict panelWithView(Session& session, HWND container) {
    const bool embedded = container != nullptr && GetWindow(container, GW_CHILD) != nullptr;
    return {embedded, sizeText(session) + (embedded ? ", view embedded below the bar"
                                                    : ", no view window in the container")};
}

// Today Pendrel shows the Browse bar alone for such a plug-in; a panel of its
// own for the parameters would be checked here.
Verdict panelWithoutView(Session& session, HWND container) {
    const bool empty = container == nullptr || GetWindow(container, GW_CHILD) == nullptr;
    return {empty, sizeText(session) +
                       (empty ? ", the Browse bar alone: the plug-in has no editor view"
                              : ", a window in the container although the plug-in gives no view")};
}

} // namespace

HWND panelContainer(Session& session) {
    return FindWindowExW(session.window().effectArea(), nullptr, L"PENDREL_CONTAINER", nullptr);
}

Verdict judgePanel(Session& session, bool pluginHasView) {
    HWND container = panelContainer(session);
    return pluginHasView ? panelWithView(session, container) : panelWithoutView(session, container);
}

} // namespace host
