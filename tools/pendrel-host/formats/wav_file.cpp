#include "formats/wav_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t u16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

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

float decodeSample(const unsigned char* p, uint16_t format, uint16_t bits) {
    if (format == kFormatFloat) {
        const uint32_t bitsValue = u32(p);
        float value = 0.0f;
        std::memcpy(&value, &bitsValue, sizeof value);
        return value;
    }
    if (bits == 16) {
        return static_cast<int16_t>(u16(p)) / 32768.0f;
    }
    const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                               (static_cast<uint32_t>(p[1]) << 16) |
                                               (static_cast<uint32_t>(p[2]) << 24)) >>
                          8;
    return value / 8388608.0f;
}

} // namespace

bool parseWav(const std::vector<unsigned char>& bytes, StereoAudio& audio, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    const unsigned char* fmt = nullptr;
    uint32_t fmtSize = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const size_t size = u32(chunk + 4);
        const size_t available = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size <= available) {
            fmt = chunk + 8;
            fmtSize = static_cast<uint32_t>(size);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Recorders that stopped early leave the size too large: take what is there.
            data = chunk + 8;
            dataSize = size < available ? size : available;
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (fmt == nullptr || fmtSize < 16) {
        error = "not a WAV file (no format chunk)";
        return false;
    }
    if (data == nullptr) {
        error = "WAV file has no data chunk";
        return false;
    }
    uint16_t format = u16(fmt);
    const uint16_t channels = u16(fmt + 2);
    const uint32_t rate = u32(fmt + 4);
    const uint16_t blockAlign = u16(fmt + 12);
    const uint16_t bits = u16(fmt + 14);
    if (format == kFormatExtensible && fmtSize >= 40) {
        format = u16(fmt + 24); // first two bytes of the sub-format GUID
    }
    const bool supported = (format == kFormatPcm && (bits == 16 || bits == 24)) ||
                           (format == kFormatFloat && bits == 32);
    if (!supported) {
        error = "unsupported sample format (format tag " + std::to_string(format) + ", " +
                std::to_string(bits) + " bits); supported: 16/24-bit PCM and 32-bit float";
        return false;
    }
    if (channels != 1 && channels != 2) {
        error = "unsupported channel count " + std::to_string(channels) + " (mono or stereo only)";
        return false;
    }
    if (rate < 8000 || rate > 384000) {
        error = "unsupported sample rate " + std::to_string(rate);
        return false;
    }
    const unsigned bytesPerSample = bits / 8u;
    if (blockAlign != channels * bytesPerSample) {
        error = "inconsistent WAV header (block align " + std::to_string(blockAlign) + ")";
        return false;
    }
    const size_t frames = dataSize / blockAlign;
    audio.sampleRate = static_cast<int>(rate);
    audio.left.resize(frames);
    audio.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = data + i * blockAlign;
        audio.left[i] = decodeSample(frame, format, bits);
        audio.right[i] =
            channels == 2 ? decodeSample(frame + bytesPerSample, format, bits) : audio.left[i];
    }
    audio.sourceFormat =
        (format == kFormatFloat ? std::string("32-bit float") : std::to_string(bits) + "-bit PCM") +
        (channels == 1 ? ", mono" : ", stereo");
    return true;
}

std::vector<unsigned char> encodeWav(const StereoAudio& audio, WavEncoding encoding, int channels) {
    const uint16_t bits = encoding == WavEncoding::Pcm16   ? 16
                          : encoding == WavEncoding::Pcm24 ? 24
                                                           : 32;
    const uint16_t format = encoding == WavEncoding::Float32 ? kFormatFloat : kFormatPcm;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * (bits / 8u);
    const uint32_t dataSize = static_cast<uint32_t>(audio.frames()) * blockAlign;
    const bool isFloat = format == kFormatFloat;

    std::vector<unsigned char> out;
    out.reserve(58 + dataSize);
    putTag(out, "RIFF");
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
                std::memcpy(&value, &sample, sizeof value);
                put32(out, value);
                continue;
            }
            const double clipped = sample > 1.0f ? 1.0 : (sample < -1.0f ? -1.0 : sample);
            const double scale = bits == 16 ? 32767.0 : 8388607.0;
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
