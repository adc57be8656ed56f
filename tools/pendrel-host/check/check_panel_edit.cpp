#include "check/check_panel_edit.h"

#include "check/check_audio.h"
#include "check/panel_check.h"
#include "check/panel_edit.h"
#include "check/state_parts.h"

#include <vector>

namespace host {

namespace {

constexpr int kEditBlock = 512;
// How long a plug-in is given to take a value before it is judged: some take
// it on a thread of their own, over a few blocks, or show it in their
// controller only after their processor had it. Blocks run meanwhile, and the
// panel follows the plug-in at the effect's timer.
constexpr DWORD kSettleMs = 2000;
constexpr DWORD kSettleStepMs = 50;

// The effect's window (this thread) served for `ms`.
void serveWindow(Session& session, DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        session.pumpMessages();
    } while (GetTickCount() - start < ms);
}

std::string textChange(const PanelEdit& edit) {
    return "value \"" + edit.textBefore + "\" -> \"" + edit.textAfter + "\"";
}

bool processorPartChanged(const std::vector<unsigned char>& before,
                          const std::vector<unsigned char>& after) {
    return !before.empty() && !after.empty() &&
           splitState(before).component != splitState(after).component;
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
    std::vector<unsigned char> after = session.saveState(status);
    // The value text is the plug-in's own for the value; a plug-in that
    // gives no text leaves nothing to compare.
    auto sameText = [&edit] {
        return !edit.textBefore.empty() && !edit.textAfter.empty() &&
               edit.textBefore == edit.textAfter;
    };
    int blocks = 1;
    const DWORD start = GetTickCount();
    while ((!processorPartChanged(before, after) || sameText()) &&
           GetTickCount() - start < kSettleMs) {
        serveWindow(session, kSettleStepMs);
        runBlocks(session, run, in, out);
        ++blocks;
        after = session.saveState(status);
        edit.textAfter = firstRow(panel).text;
    }
    // What the row shows once the plug-in had its blocks: the panel follows
    // the value the plug-in settled on.
    serveWindow(session, kSettleStepMs);
    edit.textAfter = firstRow(panel).text;
    Verdict verdict = judgeStates(before, after);
    if (sameText()) {
        verdict.passed = false;
        verdict.detail = "THE CONTROLLER SHOWS THE SAME VALUE after the change; " + verdict.detail;
    }
    const std::string ran = blocks == 1 ? "one block run"
                                        : std::to_string(blocks) + " blocks run in " +
                                              std::to_string(GetTickCount() - start) + " ms";
    verdict.detail = edit.what + ", " + textChange(edit) + "; " + ran + "; " + verdict.detail;
    return verdict;
}

Verdict judgeRestoredRow(Session& session, const PanelEdit& edit) {
    // The panel shows what the controller reports; one that takes a restored
    // value a little later is given a while (the panel follows it at the
    // effect's timer).
    HWND panel = parameterPanel(session);
    PanelRow row = firstRow(panel);
    const DWORD start = GetTickCount();
    while (row.found && row.text != edit.textAfter && GetTickCount() - start < kSettleMs) {
        serveWindow(session, kSettleStepMs);
        row = firstRow(panel);
    }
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
