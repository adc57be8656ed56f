// process: a WAV file through the effect, offline, on the host's audio thread.
// The file streams through a slab at a time: the window thread reads one, the
// audio thread processes it while the window thread serves the effect, and the
// window thread writes it; memory does not grow with the file. The output
// takes the place of --out only once it is complete.
#include "check/plugin_description.h"
#include "commands.h"
#include "formats/file_io.h"
#include "formats/replaced_file.h"
#include "formats/wav_stream.h"
#include "host/audio.h"
#include "host/parameter_setting.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace host {

namespace {

std::string formatDb(double level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", LevelMeter::toDb(level));
    return text;
}

// The callers pad what to the same width, "in: " and "out:", so the two lines stay aligned.
std::string levelsLine(const char* what, const LevelMeter& meter) {
    return std::string("levels ") + what + " peak " + formatDb(meter.peak()) + " dBFS, rms " +
           formatDb(meter.rms()) + " dBFS";
}

std::string secondsText(uint64_t frames, int rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

// Long files get a progress bar; short ones are done before one would show.
constexpr double kProgressAfterSeconds = 10.0;
// The plug-in's own tail is rendered up to this long (an endless one too).
constexpr double kLongestTailSeconds = 30.0;
constexpr double kLongestGivenTailSeconds = 3600.0;
// Frames per slab handed to the audio thread, before rounding to whole blocks.
constexpr size_t kSlabFrames = 65536;

// One slab's buffers and the hand-over between the window thread, which fills
// and empties them, and the audio thread, which processes them.
struct Slab {
    Slab()
        : ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          processed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Slab() {
        CloseHandle(ready);
        CloseHandle(processed);
    }
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    size_t frames = 0;                   // set by the window thread before `ready`
    const HANDLE ready;                  // set: the audio thread's turn
    const HANDLE processed;              // set: the window thread's turn again
    std::atomic<uint64_t> framesDone{0}; // for the progress bar
};

// Below this peak (-120 dBFS) a signal counts as silence.
constexpr double kSilentLevel = 1e-6;

// A delay longer than the input gives a silent file, as does a plug-in that
// waits for notes: the likely cause, and what to do about it.
std::string silentOutputWarning(uint64_t inputFrames, uint64_t tail, int rate, bool tailGiven) {
    std::string text = "warning: the output is silent while the input was not (" +
                       secondsText(inputFrames, rate) + " in, tail " + secondsText(tail, rate) +
                       "): ";
    if (tailGiven) {
        return text + "a plug-in that delays its input by more than that gives silence; give a "
                      "longer --tail SECONDS";
    }
    return text + "a plug-in that delays its input by more than that, and reports no tail, gives "
                  "silence; give --tail SECONDS with the delay or more";
}

// Reads seconds as a decimal number within [0, most].
bool parseSeconds(const std::wstring& text, double most, double& seconds) {
    wchar_t* end = nullptr;
    const double value = std::wcstod(text.c_str(), &end);
    if (text.empty() || *end != L'\0' || !(value >= 0.0) || value > most) {
        return false;
    }
    seconds = value;
    return true;
}

} // namespace

int runProcess(Options& options, StatusPrinter& printer) {
    Sources sources;
    takeSources(options, sources);
    std::wstring inPath, outPath, stateOut, tailText;
    options.value(L"in", inPath);
    options.value(L"out", outPath);
    options.value(L"state-out", stateOut);
    std::wstring presetIn, presetOut;
    options.value(L"preset-in", presetIn);
    options.value(L"preset-out", presetOut);
    const bool tailGiven = options.value(L"tail", tailText);
    const bool compensate = options.flag(L"compensate-latency");
    std::vector<ParameterRequest> requests;
    for (const std::wstring& text : options.values(L"param")) {
        ParameterRequest request;
        if (!parseParameterRequest(text, request)) {
            printer.error("error: --param wants ID=VALUE (a parameter id as check lists it, and a "
                          "plain value), not '" +
                          toUtf8(text) + "'");
            return kExitUsage;
        }
        requests.push_back(request);
    }
    int blockSize = 512;
    std::string error;
    double givenTail = 0.0;
    if (tailGiven && !parseSeconds(tailText, kLongestGivenTailSeconds, givenTail)) {
        printer.error("error: --tail wants seconds from 0 to 3600, not '" + toUtf8(tailText) + "'");
        return kExitUsage;
    }
    if (!options.number(L"block", blockSize, 1, 65536, error) || options.leftover(error)) {
        printer.error("error: " + error);
        return kExitUsage;
    }
    if (inPath.empty() || outPath.empty()) {
        printer.error("error: process needs --in <file.wav> and --out <file.wav> (see --help)");
        return kExitUsage;
    }
    if (sameFile(inPath, outPath)) {
        printer.error("error: --in and --out name the same file (" + toUtf8(fullPath(inPath)) +
                      "): the output would destroy the input; choose another --out");
        return kExitUsage;
    }

    WavReader reader;
    if (!reader.open(inPath, error)) {
        printer.error("error: cannot read the input " + toUtf8(inPath) + ": " + error);
        return kExitFailure;
    }
    const int rate = reader.sampleRate();
    // Found out now rather than after the work; the old file stays until the end.
    ReplacedFile output(outPath);
    WavWriter writer;
    if (!output.prepare(error) || !writer.open(output.temporaryPath(), rate, error)) {
        printer.error("error: cannot write the output " + toUtf8(outPath) + ": " + error);
        return kExitFailure;
    }

    Session session(printer);
    SessionSettings settings;
    settings.effectPath = sources.effect;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    auto fail = [&](const std::string& text) {
        if (!text.empty()) {
            printer.error("error: " + text);
        }
        return kExitFailure;
    };
    if (!session.start(settings, error)) {
        return fail(error);
    }
    if (!loadSources(session, sources, printer)) {
        return fail("");
    }
    if (!presetIn.empty() && !applyPresetIn(session, presetIn, printer)) {
        return fail("");
    }
    if (!requests.empty()) {
        Status status;
        const ParameterSetting setting =
            setParameters(sourceModule(sources), toUtf8(session.effectName()),
                          session.saveState(status), requests);
        if (!setting.error.empty()) {
            return fail("cannot set the parameters: " + setting.error);
        }
        if (!session.sendChunk(setting.chunk, status)) {
            return fail("Pendrel refused the state with the parameters set: " + status.text);
        }
        for (const std::string& line : setting.applied) {
            printer.line(line);
        }
    }

    char line[256];
    std::snprintf(line, sizeof line, "input: %s, %d Hz, %llu frames (%s)", reader.format().c_str(),
                  rate, static_cast<unsigned long long>(reader.frames()),
                  secondsText(reader.frames(), rate).c_str());
    printer.line(line);
    if (reader.truncated()) {
        printer.line("warning: the input is truncated: its data chunk announces " +
                     std::to_string(reader.declaredFrames()) + " frames (" +
                     secondsText(reader.declaredFrames(), rate) + "), the file holds " +
                     std::to_string(reader.frames()) + " (" + secondsText(reader.frames(), rate) +
                     "); processing what is there");
    }

    // Latency and tail are not in the effect's contract: the module tells.
    uint64_t latency = 0;
    uint64_t tail = static_cast<uint64_t>(givenTail * rate + 0.5);
    if (!tailGiven || compensate) {
        const PluginDescription described =
            describePlugin(sourceModule(sources), toUtf8(session.effectName()));
        latency =
            described.latencySamples > 0 ? static_cast<uint64_t>(described.latencySamples) : 0;
        if (!tailGiven) {
            const uint64_t longest = static_cast<uint64_t>(kLongestTailSeconds * rate);
            tail = described.tailSamples == -2
                       ? longest
                       : (described.tailSamples > 0 ? static_cast<uint64_t>(described.tailSamples)
                                                    : 0);
            tail = tail < longest ? tail : longest;
        }
    }
    const uint64_t skip = compensate ? latency : 0;
    const uint64_t fed = reader.frames() + tail + skip;
    printer.line("processing: blocks of " + std::to_string(blockSize) +
                 " samples on the audio thread, tail " + secondsText(tail, rate) +
                 (compensate ? ", latency of " + std::to_string(latency) + " samples removed"
                             : std::string()));

    const size_t slabFrames =
        (kSlabFrames + static_cast<size_t>(blockSize) - 1) / blockSize * blockSize;
    Slab slab;
    for (std::vector<float>* buffer :
         {&slab.inLeft, &slab.inRight, &slab.outLeft, &slab.outRight}) {
        buffer->assign(slabFrames, 0.0f);
    }
    pendrel::RAudioEffect* effect = session.effect();
    session.resume();
    AudioThread audio;
    audio.start([&](const std::atomic<bool>& stopping) {
        while (!stopping) {
            // Bounded, so that a stop is seen.
            if (WaitForSingleObject(slab.ready, 50) != WAIT_OBJECT_0) {
                continue;
            }
            for (size_t at = 0; at < slab.frames; at += static_cast<size_t>(blockSize)) {
                const size_t remaining = slab.frames - at;
                const int count = static_cast<int>(
                    remaining < static_cast<size_t>(blockSize) ? remaining : blockSize);
                float* in[2] = {slab.inLeft.data() + at, slab.inRight.data() + at};
                float* out[2] = {slab.outLeft.data() + at, slab.outRight.data() + at};
                effect->processAudio(in, out, count);
                slab.framesDone.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
            }
            SetEvent(slab.processed);
        }
    });
    const bool showProgress = static_cast<double>(fed) / rate >= kProgressAfterSeconds;
    LevelMeter in, out;
    uint64_t given = 0, dropped = 0;
    bool writeFailed = false;
    while (given < fed && !writeFailed) {
        size_t count = slabFrames;
        if (fed - given < count) {
            count = static_cast<size_t>(fed - given);
        }
        const size_t read = reader.read(slab.inLeft.data(), slab.inRight.data(), count);
        for (size_t i = read; i < count; ++i) {
            slab.inLeft[i] = slab.inRight[i] = 0.0f; // the tail: silence in
        }
        in.add(slab.inLeft.data(), slab.inRight.data(), read);
        slab.frames = count;
        SetEvent(slab.ready);
        // The window thread keeps serving the effect while the audio runs.
        while (MsgWaitForMultipleObjects(1, &slab.processed, FALSE, 50, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            session.pumpMessages();
            if (showProgress) {
                printer.progress(static_cast<double>(slab.framesDone.load()) / fed);
            }
        }
        // What comes before the latency has passed is no part of the output.
        size_t first = 0;
        if (dropped < skip) {
            const uint64_t left = skip - dropped;
            first = left < count ? static_cast<size_t>(left) : count;
            dropped += first;
        }
        const size_t kept = count - first;
        out.add(slab.outLeft.data() + first, slab.outRight.data() + first, kept);
        if (!writer.write(slab.outLeft.data() + first, slab.outRight.data() + first, kept, error)) {
            writeFailed = true;
        }
        given += count;
    }
    audio.stop();
    printer.endProgress();
    session.suspend();
    if (writeFailed) {
        return fail("cannot write the output " + toUtf8(outPath) + ": " + error);
    }
    if (!reader.readError().empty()) {
        return fail("cannot read the input " + toUtf8(inPath) + ": " + reader.readError());
    }

    printer.line(levelsLine("in: ", in));
    printer.line(levelsLine("out:", out));
    if (in.rms() > 0.0 && out.rms() > 0.0) {
        printer.line("gain: " + formatDb(out.rms() / in.rms()) + " dB (rms out/in)");
    }
    if (!out.finite()) {
        printer.line("warning: the output holds samples that are not finite numbers");
    }
    if (in.peak() >= kSilentLevel && out.peak() < kSilentLevel && out.finite()) {
        printer.error(silentOutputWarning(reader.frames(), tail, rate, tailGiven));
    }

    if (!presetOut.empty() && !writePresetOut(session, presetOut, printer)) {
        return fail("");
    }
    if (!stateOut.empty()) {
        Status status;
        const std::vector<unsigned char> state = session.saveState(status);
        if (state.empty() || !writeWholeFile(stateOut, state.data(), state.size(), error)) {
            return fail("cannot save the state to " + toUtf8(stateOut) + ": " +
                        (state.empty() ? "the effect gave none" : error));
        }
        printer.line("state: " + std::to_string(state.size()) + " bytes to " + toUtf8(stateOut));
    }

    if (!writer.finish(error) || !output.commit(error)) {
        return fail("cannot write the output " + toUtf8(outPath) + ": " + error);
    }
    printer.line("output: " + toUtf8(outPath) + " (32-bit float, stereo" +
                 (writer.isRf64() ? ", RF64" : "") + ", " + secondsText(writer.frames(), rate) +
                 ")");
    session.finish();
    return 0;
}

} // namespace host
