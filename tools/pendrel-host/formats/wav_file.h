// WAV files: 16- and 24-bit PCM and 32-bit float in (plain or extensible
// header, mono or stereo); 32-bit float stereo out.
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

// Mono input is duplicated to both channels.
bool parseWav(const std::vector<unsigned char>& bytes, StereoAudio& audio, std::string& error);
std::vector<unsigned char> encodeWav(const StereoAudio& audio, WavEncoding encoding,
                                     int channels = 2);

} // namespace host
