/*
 * Judges the effect's open panel by the windows that exist. judgePanel finds the container in the
 * effect area and then wants either a child window in it or a parameter panel that has children
 * itself. Both verdicts start with the editor size the effect reports, so a failure shows it too.
 * A missing container gives a failed verdict.
 */
#include "check/panel_check.h"

#include <string>

namespace host {

namespace {

std::string sizeText(Session& session) {
    int width = 0, height = 0;
    session.effect()->getEditorSize(&width, &height);
    return "panel " + std::to_string(width) + "x" + std::to_string(height);
}

Verdict panelWithView(Session& session, HWND container) {
    // A child of whatever window class counts as the view.
    const bool embedded = container != nullptr && GetWindow(container, GW_CHILD) != nullptr;
    return {embedded, sizeText(session) + (embedded ? ", view embedded below the bar"
                                                    : ", no view window in the container")};
}

// Pendrel shows a parameter panel of its own for such a plug-in: a window of
// its class in the container, with a control (or a read-only text) per row.
Verdict panelWithoutView(Session& session, HWND container) {
    HWND panel = container != nullptr
                     ? FindWindowExW(container, nullptr, L"PENDREL_GENERIC_PANEL", nullptr)
                     : nullptr;
    int children = 0;
    // Starts at null when there is no panel, so the count stays 0. Only direct children are
    // counted.
    for (HWND child = panel != nullptr ? GetWindow(panel, GW_CHILD) : nullptr; child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ++children;
    }
    const bool shown = panel != nullptr && children > 0;
    return {shown, sizeText(session) +
                       (shown ? ", the parameter panel (" + std::to_string(children) +
                                    " controls): the plug-in has no editor view"
                              : ", no parameter panel in the container for a plug-in without a "
                                "view")};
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
