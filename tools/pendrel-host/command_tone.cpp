// tone: writes a test signal, for trying the other commands.
#include "commands.h"
#include "formats/file_io.h"
#include "formats/wav_file.h"

#include <cmath>
#include <cwchar>

namespace host {

int runTone(Options& options, StatusPrinter& printer) {
    std::wstring outPath, format = L"pcm24", levelText = L"-6";
    options.value(L"out", outPath);
    options.value(L"format", format);
    options.value(L"level", levelText);
    int seconds = 2, frequency = 1000, rate = 48000, channels = 2;
    std::string error;
    if (!options.number(L"seconds", seconds, 1, 3600, error) ||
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
    const size_t frames = static_cast<size_t>(seconds) * static_cast<size_t>(rate);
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
                 toUtf8(levelText) + " dBFS, " + std::to_string(seconds) + " s, " +
                 std::to_string(rate) + " Hz, " + toUtf8(format) +
                 (channels == 1 ? ", mono" : ", stereo"));
    return 0;
}

} // namespace host
