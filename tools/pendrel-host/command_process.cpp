// process: a WAV file through the effect, offline, on the host's audio thread.
#include "host/audio.h"
#include "commands.h"
#include "formats/file_io.h"
#include "formats/wav_file.h"

#include <cstdio>

namespace host {

namespace {

std::string formatDb(double level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", LevelMeter::toDb(level));
    return text;
}

std::string levelsLine(const char* what, const LevelMeter& meter) {
    return std::string("levels ") + what + " peak " + formatDb(meter.peak()) + " dBFS, rms " +
           formatDb(meter.rms()) + " dBFS";
}

// Long files get a progress bar; short ones are done before one would show.
constexpr double kProgressAfterSeconds = 10.0;

} // namespace

int runProcess(Options& options, StatusPrinter& printer) {
    Sources sources;
    takeSources(options, sources);
    std::wstring inPath, outPath, stateOut;
    options.value(L"in", inPath);
    options.value(L"out", outPath);
    options.value(L"state-out", stateOut);
    int blockSize = 512;
    std::string error;
    if (!options.number(L"block", blockSize, 1, 65536, error) || options.leftover(error)) {
        printer.error("error: " + error);
        return kExitUsage;
    }
    if (inPath.empty() || outPath.empty()) {
        printer.error("error: process needs --in <file.wav> and --out <file.wav> (see --help)");
        return kExitUsage;
    }

    std::vector<unsigned char> bytes;
    StereoAudio input;
    if (!readWholeFile(inPath, bytes, error) || !parseWav(bytes, input, error)) {
        printer.error("error: cannot read the input " + toUtf8(inPath) + ": " + error);
        return kExitFailure;
    }
    bytes.clear();
    bytes.shrink_to_fit();
    // Found out now rather than after the work.
    if (!writeWholeFile(outPath, nullptr, 0, error)) {
        printer.error("error: cannot write the output " + toUtf8(outPath) + ": " + error);
        return kExitFailure;
    }

    Session session(printer);
    SessionSettings settings;
    settings.effectPath = sources.effect;
    settings.sampleRate = input.sampleRate;
    settings.blockSize = blockSize;
    auto fail = [&](const std::string& text) {
        if (!text.empty()) {
            printer.error("error: " + text);
        }
        DeleteFileW(outPath.c_str());
        return kExitFailure;
    };
    if (!session.start(settings, error)) {
        return fail(error);
    }
    if (!loadSources(session, sources, printer)) {
        return fail("");
    }

    char line[256];
    std::snprintf(line, sizeof line, "input: %s, %d Hz, %zu frames (%.2f s)",
                  input.sourceFormat.c_str(), input.sampleRate, input.frames(),
                  static_cast<double>(input.frames()) / input.sampleRate);
    printer.line(line);
    printer.line("processing: blocks of " + std::to_string(blockSize) +
                 " samples on the audio thread");

    StereoAudio output;
    output.sampleRate = input.sampleRate;
    output.left.assign(input.frames(), 0.0f);
    output.right.assign(input.frames(), 0.0f);
    std::atomic<size_t> done{0};
    pendrel::RAudioEffect* effect = session.effect();
    session.resume();
    AudioThread audio;
    audio.start([&](const std::atomic<bool>& stopping) {
        const size_t frames = input.frames();
        for (size_t at = 0; at < frames && !stopping; at += static_cast<size_t>(blockSize)) {
            const size_t remaining = frames - at;
            const int count = static_cast<int>(remaining < static_cast<size_t>(blockSize)
                                                   ? remaining
                                                   : static_cast<size_t>(blockSize));
            float* in[2] = {input.left.data() + at, input.right.data() + at};
            float* out[2] = {output.left.data() + at, output.right.data() + at};
            effect->processAudio(in, out, count);
            done.store(at + static_cast<size_t>(count), std::memory_order_relaxed);
        }
    });
    const bool showProgress =
        static_cast<double>(input.frames()) / input.sampleRate >= kProgressAfterSeconds;
    while (!audio.finished()) {
        // The window thread keeps serving the effect while the audio runs.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        session.pumpMessages();
        if (showProgress) {
            printer.progress(static_cast<double>(done.load()) / input.frames());
        }
    }
    audio.stop();
    printer.endProgress();
    session.suspend();

    LevelMeter in, out;
    in.add(input.left.data(), input.right.data(), input.frames());
    out.add(output.left.data(), output.right.data(), output.frames());
    printer.line(levelsLine("in: ", in));
    printer.line(levelsLine("out:", out));
    if (in.rms() > 0.0 && out.rms() > 0.0) {
        printer.line("gain: " + formatDb(out.rms() / in.rms()) + " dB (rms out/in)");
    }
    if (!out.finite()) {
        printer.line("warning: the output holds samples that are not finite numbers");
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

    const std::vector<unsigned char> encoded = encodeWav(output, WavEncoding::Float32);
    if (!writeWholeFile(outPath, encoded.data(), encoded.size(), error)) {
        return fail("cannot write the output " + toUtf8(outPath) + ": " + error);
    }
    printer.line("output: " + toUtf8(outPath) + " (32-bit float, stereo)");
    session.finish();
    return 0;
}

} // namespace host
