// Files the end-to-end tests make and read: WAV test signals, the host's float
// output, effect state chunks for the sample plug-in, and BMP pictures. Written
// independently of the host's own code so that each checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

enum class Encoding { Pcm16, Pcm24, Float32 };

struct Signal {
    int rate = 48000;
    std::vector<float> left, right;
};

Signal sine(double hz, double dbfs, double seconds, int rate);
void writeWav(const std::wstring& path, const Signal& signal, Encoding encoding, int channels);
// Reads a 32-bit float stereo WAV (RIFF or RF64); false if it is not one.
bool readFloatWav(const std::wstring& path, Signal& signal);
double rmsDb(const std::vector<float>& samples, size_t from, size_t to);
bool writeBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::wstring& path);

// The effect state that loads `modulePath` and gives the sample plug-in these
// normalised settings (its component state: "TGS1", then two LE doubles).
std::vector<unsigned char> sampleState(const std::wstring& modulePath, double gain, double tilt);

struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, top row first
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool readBmp(const std::wstring& path, Bitmap& bitmap);

} // namespace e2e
