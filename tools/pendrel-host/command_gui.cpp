// gui: the window with the effect's panel and the plug-in's editor (the effect's
// parameter panel for a plug-in without one), fed with a test tone in real time
// on the audio thread.
#include "host/audio.h"
#include "commands.h"
#include "formats/file_io.h"
#include "formats/image_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace host {

namespace {

// Both the signal in playTone and the text in hostBarText read these two values, so changing one
// here changes the tone and what the bar says about it together.
constexpr double kToneHz = 440.0;
constexpr double kToneDbfs = -12.0;

// Peaks of the last blocks, written by the audio thread, shown by the window.
struct Meters {
    // Linear peaks, turned into dB by hostBarText. Each is atomic by itself but not as a pair: a
    // reader may see the left of one block with the right of the next, which does not matter for a
    // display.
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};
};

// Fills a block with the sine, runs it through the effect, stores the peaks and waits for the next
// deadline. The stopping flag is looked at once per block, so a stop normally takes effect within
// about one block: 512 samples at 48000 Hz last 10.7 ms.
void playTone(pendrel::RAudioEffect* effect, double rate, int blockSize, Meters& meters,
              const std::atomic<bool>& stopping) {
    // One allocation before the loop holds four channels of blockSize samples in a row: input
    // left, input right, output left, output right.
    std::vector<float> buffers(static_cast<size_t>(blockSize) * 4);
    float* in[2] = {buffers.data(), buffers.data() + blockSize};
    float* out[2] = {buffers.data() + 2 * blockSize, buffers.data() + 3 * blockSize};
    // -12 dB gives 10^(-0.6), an amplitude of about 0.251.
    const double amplitude = std::pow(10.0, kToneDbfs / 20.0);
    // Phase advance per sample in radians: 440 Hz at a rate of 48000 Hz gives about 0.0576.
    const double step = 2.0 * 3.14159265358979323846 * kToneHz / rate;
    double phase = 0.0;
    const auto blockTime = std::chrono::duration<double>(blockSize / rate);
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        for (int i = 0; i < blockSize; ++i) {
            in[0][i] = in[1][i] = static_cast<float>(amplitude * std::sin(phase));
            phase += step;
        }
        // Whole turns do not change the sine, and a small phase keeps its precision however long
        // the window stays open. Phase carries over between blocks, so the tone has no jump at
        // their borders.
        phase = std::fmod(phase, 2.0 * 3.14159265358979323846);
        effect->processAudio(in, out, blockSize);
        float peaks[2] = {0.0f, 0.0f};
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < blockSize; ++i) {
                // A NaN sample compares false and so never becomes the peak.
                peaks[c] = std::fabs(out[c][i]) > peaks[c] ? std::fabs(out[c][i]) : peaks[c];
            }
        }
        meters.left.store(peaks[0]);
        meters.right.store(peaks[1]);
        // Paced like a sound card; after a stall the clock starts over.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
        const auto now = std::chrono::steady_clock::now();
        // A deadline already passed makes sleep_until return at once, so a short delay is made up
        // by running blocks back to back. Only when more than a second behind are the missed
        // blocks given up.
        if (now - next > std::chrono::seconds(1)) {
            next = now;
        }
        std::this_thread::sleep_until(next);
    }
}

std::wstring hostBarText(double rate, int blockSize, const Meters& meters) {
    wchar_t text[200];
    std::swprintf(text, 200,
                  L"  Tone %.0f Hz, %.0f dBFS  |  %.0f Hz, block %d  |  out %.1f / %.1f dBFS",
                  kToneHz, kToneDbfs, rate, blockSize, LevelMeter::toDb(meters.left.load()),
                  LevelMeter::toDb(meters.right.load()));
    return text;
}

} // namespace

int runGui(Options& options, StatusPrinter& printer) {
    Sources sources;
    takeSources(options, sources);
    std::wstring stateOut, screenshot, presetIn, presetOut;
    options.value(L"state-out", stateOut);
    options.value(L"preset-in", presetIn);
    options.value(L"preset-out", presetOut);
    options.value(L"screenshot", screenshot);
    int afterMs = 3000, blockSize = 512, rate = 48000;
    std::string error;
    if (!options.number(L"after-ms", afterMs, 0, 600000, error) ||
        !options.number(L"block", blockSize, 16, 8192, error) ||
        !options.number(L"rate", rate, 8000, 384000, error) || options.leftover(error)) {
        printer.error("error: " + error);
        return kExitUsage;
    }
    if (!screenshot.empty() && !canWritePicture(screenshot)) {
        printer.error("error: --screenshot writes .bmp or .png pictures, not '" +
                      toUtf8(screenshot) + "'");
        return kExitUsage;
    }

    Session session(printer);
    SessionSettings settings;
    settings.effectPath = sources.effect;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.visible = true;
    if (!session.start(settings, error)) {
        printer.error("error: " + error);
        return kExitFailure;
    }
    // A refused plug-in is shown in the panel; the window opens all the same,
    // and the exit status tells.
    const bool loaded = loadSources(session, sources, printer);
    if (loaded && !presetIn.empty() && !applyPresetIn(session, presetIn, printer)) {
        session.finish();
        return kExitFailure;
    }

    Meters meters;
    session.resume();
    AudioThread audio;
    pendrel::RAudioEffect* effect = session.effect();
    audio.start([&](const std::atomic<bool>& stopping) {
        playTone(effect, rate, blockSize, meters, stopping);
    });

    EffectWindow& window = session.window();
    window.setHostBarText(hostBarText(rate, blockSize, meters));
    window.every(100, [&] { window.setHostBarText(hostBarText(rate, blockSize, meters)); });
    window.onClose = [] { PostQuitMessage(0); };
    int result = loaded ? 0 : kExitFailure;
    if (!screenshot.empty()) {
        window.after(static_cast<unsigned>(afterMs), [&] {
            Picture picture;
            if (!window.capture(picture)) {
                printer.error("error: cannot take a picture of the window");
                result = kExitFailure;
            } else {
                const std::vector<unsigned char> image =
                    wantsPng(screenshot) ? encodePng(picture) : encodeBmp(picture);
                if (!writeWholeFile(screenshot, image.data(), image.size(), error)) {
                    printer.error("error: cannot write " + toUtf8(screenshot) + ": " + error);
                    result = kExitFailure;
                } else {
                    printer.line("screenshot: " + toUtf8(screenshot) + " (" +
                                 std::to_string(picture.width) + "x" +
                                 std::to_string(picture.height) + ")");
                }
            }
            PostQuitMessage(0);
        });
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    audio.stop();
    session.suspend();
    if (!presetOut.empty() && !writePresetOut(session, presetOut, printer)) {
        result = kExitFailure;
    }
    if (!stateOut.empty()) {
        Status status;
        const std::vector<unsigned char> state = session.saveState(status);
        if (state.empty() || !writeWholeFile(stateOut, state.data(), state.size(), error)) {
            printer.error("error: cannot save the state to " + toUtf8(stateOut));
            result = kExitFailure;
        } else {
            printer.line("state: " + std::to_string(state.size()) + " bytes to " +
                         toUtf8(stateOut));
        }
    }
    session.finish();
    return result;
}

} // namespace host
