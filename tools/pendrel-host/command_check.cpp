// check: a plug-in taken through Pendrel step by step, one line per step, after
// a description of what was loaded.
#include "check/check_audio.h"
#include "check/check_class_menu.h"
#include "check/check_panel_edit.h"
#include "check/check_report.h"
#include "commands.h"
#include "formats/file_io.h"
#include "check/panel_check.h"
#include "check/plugin_description.h"

#include <vector>

namespace host {

namespace {

constexpr int kLargestBlock = 4096;
const int kBlockSizes[] = {1, 17, 64, 256, 512, 1000, kLargestBlock};
// Every run measures at least this much output once the latency has passed.
constexpr long long kJudgedFrames = 8192;
// A latency beyond this (10 s at 48 kHz) is taken as this much.
constexpr long long kLongestLatency = 480000;
constexpr int kDependenceBlock = 512;

// The status text a step left, for its line.
std::string statusOf(const Status& status, int before) {
    if (status.serial == before) {
        return "no status text";
    }
    return std::string(status.isError() ? "error text \"" : "status \"") + status.text + "\"";
}

AudioRun runFor(int blockSize, const PluginDescription& description, bool toneIn) {
    AudioRun run;
    run.blockSize = blockSize;
    run.toneIn = toneIn;
    long long latency = description.latencySamples > 0 ? description.latencySamples : 0;
    latency = latency < kLongestLatency ? latency : kLongestLatency;
    run.skipFrames = latency;
    // At least 32 short or 8 long blocks, and at least the judged length once
    // the latency has passed.
    const long long blocks = blockSize < 256 ? 32 : 8;
    long long frames = latency + kJudgedFrames;
    frames = frames > blocks * blockSize ? frames : blocks * blockSize;
    run.frames = (frames + blockSize - 1) / blockSize * blockSize;
    return run;
}

bool expectsView(const PluginDescription& description) {
    return !description.editorKnown || description.hasEditor;
}

} // namespace

int runCheck(Options& options, StatusPrinter& printer) {
    Sources sources;
    options.value(L"effect", sources.effect);
    if (sources.effect.empty()) {
        sources.effect = defaultEffectPath();
    }
    const bool json = options.flag(L"json");
    const std::vector<std::wstring> rest = options.positional();
    std::string error;
    if (rest.size() != 1 || options.leftover(error)) {
        printer.error("error: check takes one plug-in: check [--json] <plugin.vst3> (see --help)" +
                      (error.empty() ? "" : "; " + error));
        return kExitUsage;
    }
    const std::wstring plugin = fullPath(rest[0]);
    CheckReport report(printer, json);
    report.hold();

    Session session(printer);
    SessionSettings settings;
    settings.effectPath = sources.effect;
    settings.blockSize = kLargestBlock;
    settings.printStatus = false; // each step's line carries its status text
    const bool started = session.start(settings, error);
    report.step(started, "effect",
                started ? toUtf8(sources.effect) + " loaded, init(9980) accepted" : error);
    if (!started) {
        session.finish();
        report.describe(describePlugin(plugin, ""));
        return report.finish();
    }
    report.step(session.status().serial > 0, "panel", "open, " + statusOf(session.status(), 0));

    int before = session.status().serial;
    Status status;
    const bool loaded =
        session.sendChunk(moduleChunk(plugin), status) && session.status().serial != before;
    report.step(loaded, "load " + toUtf8(plugin), statusOf(status, before));
    if (!loaded) {
        // Pendrel has given the module back: the description loads it afresh.
        session.finish();
        report.describe(describePlugin(plugin, ""));
        return report.finish();
    }
    const std::string name = toUtf8(session.effectName());
    report.step(true, "name", name);
    PluginDescription description = describePlugin(plugin, name);
    description.stateChunkBytes = static_cast<long long>(session.saveState(status).size());
    report.describe(description);

    const Verdict editor = judgePanel(session, expectsView(description));
    report.step(editor.passed, "editor", editor.detail);
    checkClassMenu(session, plugin, description, report);

    session.resume();
    {
        StereoLevels ignored, withSilence, withTone;
        runBlocks(session, runFor(kDependenceBlock, description, false), ignored, withSilence);
        runBlocks(session, runFor(kDependenceBlock, description, true), ignored, withTone);
        const Verdict verdict = judgeDependence(withSilence, withTone, description.isEffect());
        report.step(verdict.passed, "input dependence", verdict.detail);
    }
    for (int size : kBlockSizes) {
        StereoLevels in, out;
        runBlocks(session, runFor(size, description, true), in, out);
        const Verdict verdict = judgeOutput(in, out);
        report.step(verdict.passed, "process " + std::to_string(size) + "-sample blocks",
                    verdict.detail);
    }
    // After the process steps, which judge the plug-in as it starts.
    PanelEdit edit;
    if (!expectsView(description)) {
        const Verdict verdict = judgePanelEdit(session, edit);
        report.step(verdict.passed, "panel edit", verdict.detail);
    }
    session.suspend();

    before = session.status().serial;
    const std::vector<unsigned char> state = session.saveState(status);
    const bool saved = state.size() >= 1300 && chunkModulePath(state) == plugin;
    report.step(saved, "save state",
                std::to_string(state.size()) + " bytes" +
                    (saved ? "" : ", header does not name the module") + ", " +
                    statusOf(status, before));

    before = session.status().serial;
    const bool restored =
        saved && session.sendChunk(state, status) && session.status().serial != before;
    report.step(restored, "restore state", statusOf(status, before));

    session.closePanel();
    const bool closed = ControlWindow::live() == 0 && panelContainer(session) == nullptr;
    report.step(closed, "close editor",
                closed ? "controls released, container gone"
                       : std::to_string(ControlWindow::live()) + " controls still held" +
                             (panelContainer(session) != nullptr ? ", container left behind" : ""));

    before = session.status().serial;
    session.openPanel();
    const bool shown = session.status().serial != before;
    const Verdict panel = judgePanel(session, expectsView(description));
    report.step(shown && panel.passed, "reopen editor",
                statusOf(session.status(), before) + ", " + panel.detail);
    // Only a restore that went through can say what the saved state holds.
    if (edit.made && restored) {
        const Verdict verdict = judgeRestoredRow(session, edit);
        report.step(verdict.passed, "panel after restore", verdict.detail);
    }

    session.finish();
    const bool returned = session.hostReferencesReturned();
    report.step(returned, "shutdown",
                returned ? "effect released, every host reference returned"
                         : "host references still held");
    return report.finish();
}

} // namespace host
