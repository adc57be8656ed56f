/*
 * Encodes a StereoAudio as one complete WAV file in memory. All sizes are worked out from the
 * frame count before the header is written, then the samples follow interleaved, low byte first.
 * PCM gets a 44-byte header and float a 58-byte one, which adds an extension size and a fact
 * chunk.
 */
#include "formats/wav_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

void put16(std::vector<unsigned char>& out, uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
void put32(std::vector<unsigned char>& out, uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}
// Byte by byte like put16: GCC 12 at -O3 misreads a range insert of the four
// characters as a write past the vector's end (-Wstringop-overflow).
void putTag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(tag[i]));
    }
}

} // namespace

// With one channel only `left` is written; with two, `right` must be at least as long as `left`,
// which sets the frame count.
std::vector<unsigned char> encodeWav(const StereoAudio& audio, WavEncoding encoding, int channels) {
    const uint16_t bits = encoding == WavEncoding::Pcm16   ? 16
                          : encoding == WavEncoding::Pcm24 ? 24
                                                           : 32;
    const uint16_t format = encoding == WavEncoding::Float32 ? kFormatFloat : kFormatPcm;
    // Bytes per frame: 24-bit stereo gives 2 * 3 = 6, so 100 frames take 600 bytes.
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * (bits / 8u);
    const uint32_t dataSize = static_cast<uint32_t>(audio.frames()) * blockAlign;
    const bool isFloat = format == kFormatFloat;

    std::vector<unsigned char> out;
    out.reserve(58 + dataSize);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36, or 58 - 8 = 50.
    put32(out, (isFloat ? 50u : 36u) + dataSize);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, isFloat ? 18 : 16);
    put16(out, format);
    put16(out, static_cast<uint32_t>(channels));
    put32(out, static_cast<uint32_t>(audio.sampleRate));
    put32(out, static_cast<uint32_t>(audio.sampleRate) * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    if (isFloat) {
        put16(out, 0); // no extension; a non-PCM file carries a fact chunk
        putTag(out, "fact");
        put32(out, 4);
        put32(out, static_cast<uint32_t>(audio.frames()));
    }
    putTag(out, "data");
    put32(out, dataSize);
    for (size_t i = 0; i < audio.frames(); ++i) {
        for (int c = 0; c < channels; ++c) {
            const float sample = c == 0 ? audio.left[i] : audio.right[i];
            if (isFloat) {
                uint32_t value = 0;
                // Copies the float's bits unchanged; float samples are not clipped.
                std::memcpy(&value, &sample, sizeof value);
                put32(out, value);
                continue;
            }
            // Clipping comes before scaling because 1.5 * 32767 would not fit in 16 bits. Full
            // scale is symmetric: -1.0 becomes -32767, not -32768.
            const double clipped = sample > 1.0f ? 1.0 : (sample < -1.0f ? -1.0 : sample);
            const double scale = bits == 16 ? 32767.0 : 8388607.0;
            // Rounds to nearest with halves away from zero: 0.5 in 16 bits is 16383.5, stored as
            // 16384.
            const int32_t value = static_cast<int32_t>(std::lround(clipped * scale));
            out.push_back(static_cast<unsigned char>(value));
            out.push_back(static_cast<unsigned char>(value >> 8));
            if (bits == 24) {
                out.push_back(static_cast<unsigned char>(value >> 16));
            }
        }
    }
    return out;
}

} // namespace host
