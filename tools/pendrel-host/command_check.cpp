// check: a plug-in taken through Pendrel step by step, one line per step, after
// a description of what was loaded.
#include "check/check_audio.h"
#include "check/check_class_menu.h"
#include "check/check_panel_edit.h"
#include "check/check_report.h"
#include "commands.h"
#include "host/installed_plugins.h"
#include "host/preset_file_use.h"
#include "formats/file_io.h"
#include "check/panel_check.h"
#include "check/plugin_description.h"

#include <vector>

namespace host {

namespace {

constexpr int kLargestBlock = 4096;
const int kBlockSizes[] = {1, 17, 64, 256, 512, 1000, kLargestBlock};
constexpr int kDependenceBlock = 512;
// Every run listens this long once the plug-in's latency has passed...
constexpr double kListenSeconds = 4.0;
// ...plus its latency and tail, up to this much.
constexpr double kLongestWaitSeconds = 30.0;
// A latency beyond this (10 s) is taken as this much.
constexpr double kLongestLatencySeconds = 10.0;
// Pendrel tells of a failed or crashed block on its next timer tick (33 ms).
constexpr DWORD kStatusWaitMs = 250;

// Pendrel's own words, as its status line shows them.
const char kCrashedText[] = "The plugin crashed and was switched off!";
const char kProcessFailedText[] = "The plugin failed to process audio!";

// The status text a step left, for its line.
std::string statusOf(const Status& status, int before) {
    // An unchanged serial means the step produced no status, so the text still held belongs to an
    // earlier step and is not quoted.
    if (status.serial == before) {
        return "no status text";
    }
    return std::string(status.isError() ? "error text \"" : "status \"") + status.text + "\"";
}

// The label may cut a long text short with an ellipsis.
bool shows(const Status& status, const std::string& text) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string shown = status.text;
    if (shown.size() >= ellipsis.size() &&
        shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
        shown.resize(shown.size() - ellipsis.size());
        return !shown.empty() && text.compare(0, shown.size(), shown) == 0;
    }
    return shown.find(text) != std::string::npos;
}

// A chunk the effect took: it answered, and not with an error. For an
// instrument Pendrel says in its error colour that it gets no notes, in as
// much of that text as the label has room for: taken all the same when the
// effect holds the class, which is what decides (the verdict reads it too).
bool taken(bool accepted, bool instrument, const std::string& className, Session& session,
           int before) {
    if (session.status().serial == before) {
        return false;
    }
    return accepted || (instrument && toUtf8(session.effectName()) == className);
}

// What an error after a load leaves to decide: whether the effect now holds
// a class of the module that is an instrument. The description of that class,
// when it is one.
bool heldInstrument(Session& session, const std::wstring& plugin, PluginDescription& description) {
    const std::string held = toUtf8(session.effectName());
    description = describePlugin(plugin, held);
    return description.chosenByName && description.isInstrument();
}

// Lets Pendrel's timer tell of what the last blocks did; the status then.
Status settle(Session& session, int before) {
    const DWORD start = GetTickCount();
    while (session.status().serial == before && GetTickCount() - start < kStatusWaitMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        session.pumpMessages();
    }
    return session.status();
}

struct Lengths {
    long long latency = 0;
    long long preroll = 0;
    long long frames = 0;
};

Lengths lengthsFor(const PluginDescription& description, double rate) {
    Lengths lengths;
    const long long longestLatency = static_cast<long long>(kLongestLatencySeconds * rate);
    const long long longestWait = static_cast<long long>(kLongestWaitSeconds * rate);
    lengths.latency = description.latencySamples > 0 ? description.latencySamples : 0;
    lengths.latency = lengths.latency < longestLatency ? lengths.latency : longestLatency;
    const long long tail = description.tailSamples == -2 ? longestWait
                           : description.tailSamples > 0 ? description.tailSamples
                                                         : 0;
    long long wait = lengths.latency + tail;
    wait = wait < longestWait ? wait : longestWait;
    lengths.preroll = wait;
    lengths.frames = static_cast<long long>(kListenSeconds * rate) + wait;
    return lengths;
}

// A delay that reports no tail is heard in the first run after silence: the
// later runs wait for what the run before left in it to come out, and listen
// as long again past its delay.
void allowForDelay(Lengths& lengths, long long delay, double rate) {
    const long long longestWait = static_cast<long long>(kLongestWaitSeconds * rate);
    long long wait = lengths.preroll + 2 * delay;
    wait = wait < longestWait ? wait : longestWait;
    lengths.frames += wait - lengths.preroll + delay;
    lengths.preroll = wait;
}

Listening listeningFor(int blockSize, const Lengths& lengths, bool toneIn) {
    Listening listening;
    listening.blockSize = blockSize;
    listening.preroll = lengths.preroll;
    listening.latency = lengths.latency;
    listening.frames = lengths.frames;
    listening.toneIn = toneIn;
    return listening;
}

// If it is not known whether the plug-in has an editor, a view is expected. The panel edit thus
// runs only for a plug-in known to have none.
bool expectsView(const PluginDescription& description) {
    return !description.editorKnown || description.hasEditor;
}

// What Pendrel said after an audio step: a crash or a failed process turn
// the step into a failure with Pendrel's words.
bool judgeStatus(Session& session, int before, const std::string& loadedName,
                 const std::string& step, Verdict& verdict, CheckReport& report) {
    const Status status = settle(session, before);
    if (status.serial == before) {
        return false;
    }
    // A narrow label may cut both texts down to the same start; a crash also
    // takes the plug-in out of the effect.
    const bool crashText = shows(status, kCrashedText);
    const bool failedText = shows(status, kProcessFailedText);
    if (crashText && (!failedText || toUtf8(session.effectName()) != loadedName)) {
        verdict.passed = false;
        verdict.warning = false;
        verdict.detail = "CRASHED: Pendrel says \"" + status.text + "\"";
        report.crashed(step, verdict.detail + " (the plug-in faulted while processing)");
        return true;
    }
    if (failedText) {
        verdict.passed = false;
        verdict.warning = false;
        verdict.detail =
            "PROCESS FAILED: the plug-in's process returned an error, Pendrel says \"" +
            status.text + "\" (and passed the input through); " + verdict.detail;
    }
    return false;
}

} // namespace

int runCheck(Options& options, StatusPrinter& printer) {
    Sources sources;
    options.value(L"effect", sources.effect);
    if (sources.effect.empty()) {
        sources.effect = defaultEffectPath();
    }
    std::wstring className, presetIn;
    options.value(L"class", className);
    options.value(L"preset-in", presetIn);
    const bool json = options.flag(L"json");
    const bool strict = options.flag(L"strict");
    takeSeparateProcess(options);
    const std::vector<std::wstring> rest = options.positional();
    std::string error;
    if (rest.size() != 1 || options.leftover(error)) {
        printer.error("error: check takes one plug-in: check [--json] [--strict] [--class NAME] "
                      "[--separate-process] "
                      "<plugin.vst3> (see check --help)" +
                      (error.empty() ? "" : "; " + error));
        return kExitUsage;
    }
    std::wstring named = rest[0];
    std::string chosenClass = toUtf8(className);
    if (!resolvePluginName(named, chosenClass, error)) {
        printer.error("error: " + error);
        return kExitFailure;
    }
    className = fromUtf8(chosenClass);
    const std::wstring plugin = fullPath(named);
    CheckReport report(printer, json);
    report.setStrict(strict);
    report.hold();

    report.begin("effect");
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
        report.begin("description");
        report.describe(describePlugin(plugin, ""));
        return report.finish();
    }
    report.step(session.status().serial > 0, "panel", "open, " + statusOf(session.status(), 0));

    const std::string loadStep = "load " + toUtf8(plugin);
    report.begin(loadStep);
    int before = session.status().serial;
    Status status;
    const bool accepted = session.sendChunk(moduleChunk(plugin, toUtf8(className)), status);
    // An error after the load: an instrument is told by its class.
    PluginDescription early;
    const bool readEarly = !accepted && status.serial != before;
    const bool instrumentHeld = readEarly && heldInstrument(session, plugin, early);
    const bool loaded = status.serial != before && (accepted || instrumentHeld);
    report.step(loaded, loadStep, statusOf(status, before));
    if (!loaded) {
        // Pendrel has given the module back: the description loads it afresh.
        session.finish();
        report.begin("description");
        report.describe(readEarly ? early : describePlugin(plugin, ""));
        return report.finish();
    }
    const std::string name = toUtf8(session.effectName());
    const bool nameMatches = className.empty() || name == toUtf8(className);
    report.step(nameMatches, "name",
                nameMatches ? name
                            : "\"" + name + "\" loaded, NOT THE CLASS ASKED FOR (\"" +
                                  toUtf8(className) + "\")");
    if (!presetIn.empty()) {
        report.begin("preset");
        const PresetOutcome preset = loadPresetThroughEffect(session, fullPath(presetIn));
        report.step(preset.done, "preset", toUtf8(presetIn) + ": \"" + preset.text + "\"");
        if (!preset.done) {
            session.finish();
            return report.finish();
        }
    }
    report.begin("description");
    PluginDescription description = instrumentHeld ? early : describePlugin(plugin, name);
    description.stateChunkBytes = static_cast<long long>(session.saveState(status).size());
    report.describe(description);
    const bool instrument = description.isInstrument();

    report.begin("editor");
    const Verdict editor = judgePanel(session, expectsView(description));
    report.step(editor.passed, "editor", editor.detail);
    report.begin("effect menu");
    checkClassMenu(session, plugin, description, report);

    Lengths lengths = lengthsFor(description, session.sampleRate());
    session.resume();
    bool crashed = false;
    {
        report.begin("input dependence");
        before = session.status().serial;
        const Heard silence = listen(session, listeningFor(kDependenceBlock, lengths, false));
        const Heard tone = listen(session, listeningFor(kDependenceBlock, lengths, true));
        Verdict verdict =
            judgeDependence(silence.out, tone.out, description.isEffect(), instrument);
        crashed = judgeStatus(session, before, name, "input dependence", verdict, report);
        report.step(verdict, "input dependence");
        if (tone.timing.delayFrames > lengths.preroll - lengths.latency) {
            allowForDelay(lengths, tone.timing.delayFrames, session.sampleRate());
        }
    }
    for (int size : kBlockSizes) {
        if (crashed) {
            break; // Pendrel switched the plug-in off: nothing more to hear
        }
        const std::string step = "process " + std::to_string(size) + "-sample blocks";
        report.begin(step);
        before = session.status().serial;
        const Heard heard = listen(session, listeningFor(size, lengths, true));
        Verdict verdict = judgeOutput(heard.in, heard.out, heard.timing, instrument);
        crashed = judgeStatus(session, before, name, step, verdict, report);
        report.step(verdict, step);
    }
    // After the process steps, which judge the plug-in as it starts.
    PanelEdit edit;
    if (!expectsView(description) && !crashed) {
        report.begin("panel edit");
        if (description.parameters >= 0 && description.editableParameters() == 0) {
            Verdict verdict;
            verdict.applicable = false;
            verdict.detail = "not applicable: the plug-in has no parameter a user can edit";
            report.step(verdict, "panel edit");
        } else {
            const Verdict verdict = judgePanelEdit(session, edit);
            report.step(verdict.passed, "panel edit", verdict.detail);
        }
    }
    session.suspend();

    report.begin("save state");
    before = session.status().serial;
    const std::vector<unsigned char> state = session.saveState(status);
    // The effect menu's dialog picked a bundle's module in its folder, as a
    // user does: from then on the effect names that file.
    const std::wstring headerModule = chunkModulePath(state);
    const bool inside = headerModule != plugin && headerModule == bundleBinary(plugin);
    const bool saved = state.size() >= 1300 && (headerModule == plugin || inside);
    report.step(saved, "save state",
                std::to_string(state.size()) + " bytes" +
                    (saved ? (inside ? ", header names the module's file in the bundle" : "")
                           : ", header does not name the module") +
                    ", " + statusOf(status, before));

    report.begin("restore state");
    before = session.status().serial;
    const bool restored =
        saved && taken(session.sendChunk(state, status), instrument, name, session, before);
    report.step(restored, "restore state", statusOf(status, before));

    report.begin("close editor");
    session.closePanel();
    const bool closed = ControlWindow::live() == 0 && panelContainer(session) == nullptr;
    report.step(closed, "close editor",
                closed ? "controls released, container gone"
                       : std::to_string(ControlWindow::live()) + " controls still held" +
                             (panelContainer(session) != nullptr ? ", container left behind" : ""));

    report.begin("reopen editor");
    before = session.status().serial;
    session.openPanel();
    const bool shown = session.status().serial != before;
    const Verdict panel = judgePanel(session, expectsView(description));
    report.step(shown && panel.passed, "reopen editor",
                statusOf(session.status(), before) + ", " + panel.detail);
    // Only a restore that went through can say what the saved state holds.
    if (edit.made && restored) {
        report.begin("panel after restore");
        const Verdict verdict = judgeRestoredRow(session, edit);
        report.step(verdict.passed, "panel after restore", verdict.detail);
    }

    report.begin("shutdown");
    session.finish();
    const bool returned = session.hostReferencesReturned();
    report.step(returned, "shutdown",
                returned ? "effect released, every host reference returned"
                         : "host references still held");
    return report.finish();
}

} // namespace host
