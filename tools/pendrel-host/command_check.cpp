// check: a plug-in taken through Pendrel step by step, one line per step.
#include "audio.h"
#include "commands.h"
#include "file_io.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace host {

namespace {

constexpr int kLargestBlock = 4096;
const int kBlockSizes[] = {1, 17, 64, 256, 512, 1000, kLargestBlock};

class Report {
public:
    explicit Report(StatusPrinter& printer) : printer(printer) {}
    void step(bool passed, const std::string& name, const std::string& detail) {
        failures += passed ? 0 : 1;
        printer.line(std::string(passed ? "PASS  " : "FAIL  ") + name +
                     (detail.empty() ? "" : ": " + detail));
    }
    int failed() const { return failures; }

private:
    StatusPrinter& printer;
    int failures = 0;
};

// The status text a step left, for its line.
std::string statusOf(const Status& status, int before) {
    if (status.serial == before) {
        return "no status text";
    }
    return std::string(status.isError() ? "error text \"" : "status \"") + status.text + "\"";
}

HWND container(Session& session) {
    return FindWindowExW(session.window().effectArea(), nullptr, L"PENDREL_CONTAINER", nullptr);
}

// Blocks of one size run on the audio thread while this thread serves the window.
bool processBlocks(Session& session, int size, LevelMeter& meter) {
    std::vector<float> buffers(static_cast<size_t>(size) * 4);
    float* in[2] = {buffers.data(), buffers.data() + size};
    float* out[2] = {buffers.data() + 2 * size, buffers.data() + 3 * size};
    pendrel::RAudioEffect* effect = session.effect();
    AudioThread audio;
    audio.start([&](const std::atomic<bool>&) {
        long sample = 0;
        const int blocks = size < 256 ? 32 : 8;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < size; ++i, ++sample) {
                in[0][i] = static_cast<float>(0.25 * std::sin(sample * 0.0571));
                in[1][i] = static_cast<float>(0.25 * std::sin(sample * 0.0311));
            }
            effect->processAudio(in, out, size);
            meter.add(out[0], out[1], static_cast<size_t>(size));
        }
    });
    while (!audio.finished()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        session.pumpMessages();
    }
    audio.stop();
    return meter.finite();
}

} // namespace

int runCheck(Options& options, StatusPrinter& printer) {
    Sources sources;
    options.value(L"effect", sources.effect);
    if (sources.effect.empty()) {
        sources.effect = defaultEffectPath();
    }
    const std::vector<std::wstring> rest = options.positional();
    std::string error;
    if (rest.size() != 1 || options.leftover(error)) {
        printer.error("error: check takes one plug-in: check <plugin.vst3> (see --help)" +
                      (error.empty() ? "" : "; " + error));
        return kExitUsage;
    }
    const std::wstring plugin = fullPath(rest[0]);
    Report report(printer);

    Session session(printer);
    SessionSettings settings;
    settings.effectPath = sources.effect;
    settings.blockSize = kLargestBlock;
    settings.printStatus = false; // each step's line carries its status text
    const bool started = session.start(settings, error);
    report.step(started, "effect",
                started ? toUtf8(sources.effect) + " loaded, init(9980) accepted" : error);
    if (!started) {
        return kExitFailure;
    }
    report.step(session.status().serial > 0, "panel", "open, " + statusOf(session.status(), 0));

    int before = session.status().serial;
    Status status;
    const bool loaded =
        session.sendChunk(moduleChunk(plugin), status) && session.status().serial != before;
    report.step(loaded, "load " + toUtf8(plugin), statusOf(status, before));
    if (!loaded) {
        session.finish();
        return kExitFailure;
    }
    report.step(true, "name", toUtf8(session.effectName()));
    int width = 0, height = 0;
    session.effect()->getEditorSize(&width, &height);
    HWND box = container(session);
    const bool embedded = box != nullptr && GetWindow(box, GW_CHILD) != nullptr;
    report.step(
        embedded, "editor",
        "panel " + std::to_string(width) + "x" + std::to_string(height) +
            (embedded ? ", view embedded below the bar" : ", no view window in the container"));

    session.resume();
    for (int size : kBlockSizes) {
        LevelMeter meter;
        const bool finite = processBlocks(session, size, meter);
        char detail[96];
        std::snprintf(detail, sizeof detail, "out peak %.1f dBFS%s", LevelMeter::toDb(meter.peak()),
                      finite ? "" : ", NOT FINITE");
        report.step(finite, "process " + std::to_string(size) + "-sample blocks", detail);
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
    const bool closed = ControlWindow::live() == 0 && container(session) == nullptr;
    report.step(closed, "close editor",
                closed ? "controls released, container gone"
                       : std::to_string(ControlWindow::live()) + " controls still held" +
                             (container(session) != nullptr ? ", container left behind" : ""));

    before = session.status().serial;
    session.openPanel();
    box = container(session);
    const bool reopened =
        session.status().serial != before && box != nullptr && GetWindow(box, GW_CHILD) != nullptr;
    report.step(reopened, "reopen editor", statusOf(session.status(), before));

    session.finish();
    const bool returned = session.hostReferencesReturned();
    report.step(returned, "shutdown",
                returned ? "effect released, every host reference returned"
                         : "host references still held");

    printer.line(report.failed() == 0
                     ? "check passed"
                     : "check failed: " + std::to_string(report.failed()) + " step(s)");
    return report.failed() == 0 ? 0 : kExitFailure;
}

} // namespace host
