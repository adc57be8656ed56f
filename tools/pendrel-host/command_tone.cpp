// tone: writes a test signal, for trying the other commands.
#include "commands.h"
#include "formats/file_io.h"
#include "formats/wav_file.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace host {

namespace {

constexpr double kShortestSeconds = 0.001;
constexpr double kLongestSeconds = 3600.0;

// A decimal number of seconds: a short burst is as useful as a long tone.
bool takeSeconds(Options& options, double& seconds, std::string& error) {
    std::wstring text;
    if (!options.value(L"seconds", text)) {
        return true;
    }
    wchar_t* end = nullptr;
    const double value = std::wcstod(text.c_str(), &end);
    if (text.empty() || *end != L'\0' || !(value >= kShortestSeconds) || value > kLongestSeconds) {
        error =
            "--seconds wants a number of seconds from 0.001 to 3600, not '" + toUtf8(text) + "'";
        return false;
    }
    seconds = value;
    return true;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

int runTone(Options& options, StatusPrinter& printer) {
    std::wstring outPath, format = L"pcm24", levelText = L"-6";
    options.value(L"out", outPath);
    options.value(L"format", format);
    options.value(L"level", levelText);
    double seconds = 2.0;
    int frequency = 1000, rate = 48000, channels = 2;
    std::string error;
    if (!takeSeconds(options, seconds, error) ||
        !options.number(L"freq", frequency, 1, 20000, error) ||
        !options.number(L"rate", rate, 8000, 384000, error) ||
        !options.number(L"channels", channels, 1, 2, error) || options.leftover(error)) {
        printer.error("error: " + error);
        return kExitUsage;
    }
    const double level = std::wcstod(levelText.c_str(), nullptr);
    WavEncoding encoding = WavEncoding::Pcm24;
    if (format == L"pcm16") {
        encoding = WavEncoding::Pcm16;
    } else if (format == L"float") {
        encoding = WavEncoding::Float32;
    } else if (format != L"pcm24") {
        printer.error("error: --format is pcm16, pcm24 or float");
        return kExitUsage;
    }
    if (outPath.empty() || level > 0.0) {
        printer.error("error: tone needs --out <file.wav> and a --level of 0 dBFS or less");
        return kExitUsage;
    }
    StereoAudio audio;
    audio.sampleRate = rate;
    const size_t frames = static_cast<size_t>(seconds * rate + 0.5);
    audio.left.resize(frames);
    audio.right.resize(frames);
    const double amplitude = std::pow(10.0, level / 20.0);
    const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
    for (size_t i = 0; i < frames; ++i) {
        audio.left[i] = audio.right[i] = static_cast<float>(amplitude * std::sin(step * i));
    }
    const std::vector<unsigned char> bytes = encodeWav(audio, encoding, channels);
    if (!writeWholeFile(outPath, bytes.data(), bytes.size(), error)) {
        printer.error("error: cannot write " + toUtf8(outPath) + ": " + error);
        return kExitFailure;
    }
    printer.line("tone: " + toUtf8(outPath) + ": " + std::to_string(frequency) + " Hz, " +
                 toUtf8(levelText) + " dBFS, " + secondsText(seconds) + " s, " +
                 std::to_string(rate) + " Hz, " + toUtf8(format) +
                 (channels == 1 ? ", mono" : ", stereo"));
    return 0;
}

} // namespace host
