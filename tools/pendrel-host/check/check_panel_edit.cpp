#include "check/check_panel_edit.h"

#include "check/check_audio.h"
#include "check/panel_check.h"
#include "check/panel_edit.h"
#include "check/state_parts.h"

#include <vector>

namespace host {

namespace {

constexpr int kEditBlock = 512;

std::string textChange(const PanelEdit& edit) {
    return "value \"" + edit.textBefore + "\" -> \"" + edit.textAfter + "\"";
}

// What differs between the states saved before and after the change. The
// component's part is what the processor keeps: the edit has reached the
// processor when that part changed.
Verdict judgeStates(const std::vector<unsigned char>& before,
                    const std::vector<unsigned char>& after) {
    if (before.empty() || after.empty()) {
        return {false, "NO STATE CHUNK SAVED " + std::string(before.empty() ? "before" : "after") +
                           " the change"};
    }
    const StateParts was = splitState(before);
    const StateParts is = splitState(after);
    const bool processor = was.component != is.component;
    const bool controller = was.controller != is.controller;
    const std::string sizes =
        std::to_string(before.size()) + " -> " + std::to_string(after.size()) + " bytes";
    if (processor) {
        return {true, "the saved state changed (" + sizes + ", the processor's part" +
                          (controller ? " and the controller's" : "") + ")"};
    }
    if (controller) {
        return {false, "ONLY THE CONTROLLER'S PART OF THE SAVED STATE CHANGED (" + sizes +
                           "): the value did not reach the processor"};
    }
    return {false, "THE SAVED STATE DID NOT CHANGE (" + sizes +
                       "): the value did not reach the processor"};
}

HWND parameterPanel(Session& session) {
    HWND container = panelContainer(session);
    return container != nullptr
               ? FindWindowExW(container, nullptr, L"PENDREL_GENERIC_PANEL", nullptr)
               : nullptr;
}

} // namespace

Verdict judgePanelEdit(Session& session, PanelEdit& edit) {
    edit = PanelEdit{};
    HWND panel = parameterPanel(session);
    if (panel == nullptr) {
        return {false, "NO PARAMETER PANEL to change a row in"};
    }
    Status status;
    const std::vector<unsigned char> before = session.saveState(status);
    edit = changeFirstRow(panel);
    if (!edit.made) {
        return {false, "NO ROW CHANGED: " + edit.what};
    }
    AudioRun run;
    run.blockSize = kEditBlock;
    run.frames = kEditBlock;
    StereoLevels in, out;
    runBlocks(session, run, in, out);
    const std::vector<unsigned char> after = session.saveState(status);
    Verdict verdict = judgeStates(before, after);
    // The value text is the controller's own for what it holds now; a
    // plug-in that gives no text leaves nothing to compare.
    const bool textKnown = !edit.textBefore.empty() && !edit.textAfter.empty();
    if (textKnown && edit.textBefore == edit.textAfter) {
        verdict.passed = false;
        verdict.detail = "THE CONTROLLER SHOWS THE SAME VALUE after the change; " + verdict.detail;
    }
    verdict.detail = edit.what + ", " + textChange(edit) + "; one block run; " + verdict.detail;
    return verdict;
}

Verdict judgeRestoredRow(Session& session, const PanelEdit& edit) {
    const PanelRow row = firstRow(parameterPanel(session));
    if (!row.found) {
        return {false, "NO ROW WITH A CONTROL in the panel after the restore"};
    }
    const std::string shown = "\"" + row.title + "\" shows \"" + row.text + "\"";
    if (row.title != edit.title) {
        return {false, "THE FIRST ROW IS ANOTHER after the restore: " + shown + ", was \"" +
                           edit.title + "\""};
    }
    if (row.text != edit.textAfter) {
        return {false, shown + " after the restore, NOT \"" + edit.textAfter +
                           "\": the value did not reach the processor's saved state"};
    }
    return {true, shown + " after the restore, the value it was changed to"};
}

} // namespace host
