// Whole WAV files made in memory: the test tones (16- and 24-bit PCM or 32-bit
// float, mono or stereo). Files are read and processed by wav_stream.h.
#pragma once

#include <string>
#include <vector>

namespace host {

struct StereoAudio {
    int sampleRate = 0;
    std::vector<float> left, right;
    std::string sourceFormat; // e.g. "24-bit PCM, mono"
    size_t frames() const { return left.size(); }
};

enum class WavEncoding { Pcm16, Pcm24, Float32 };

std::vector<unsigned char> encodeWav(const StereoAudio& audio, WavEncoding encoding,
                                     int channels = 2);

} // namespace host
