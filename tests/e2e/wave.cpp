/*
 * Builds and decodes little-endian WAV, BMP and plug-in state bytes in memory. Writers append
 * fields to one byte vector with put and tag; readers load a whole file through readBytes, check
 * its signature and pick fields out by offset with get. Signals hold float samples in which 1.0 is
 * full scale. No state is kept between calls.
 */
#include "wave.h"

#include <windows.h>

#include <cmath>
#include <cstring>

namespace e2e {

namespace {

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Higher bytes are dropped, which leaves a
// negative 24-bit sample in correct two's complement. More than 4 bytes would shift past the
// value's width.
void put(std::vector<unsigned char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}
// Never sign-extends, so a caller that expects a signed field casts the result. p must have
// `bytes` readable bytes.
uint32_t get(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return value;
}
// Takes exactly four characters without the terminator, hence the space in "fmt ".
void tag(std::vector<unsigned char>& out, const char* text) {
    out.insert(out.end(), text, text + 4);
}

} // namespace

Signal sine(double hz, double dbfs, double seconds, int rate) {
    Signal signal;
    signal.rate = rate;
    const size_t frames = static_cast<size_t>(seconds * rate);
    // dbfs is the peak level: -20 gives 0.1. Over whole periods rmsDb reads about 3 dB less.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate;
        signal.left.push_back(static_cast<float>(amplitude * std::sin(phase)));
        // A quarter period ahead of the left, so the channels have equal level but different
        // samples.
        signal.right.push_back(static_cast<float>(amplitude * std::cos(phase)));
    }
    return signal;
}

bool writeBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is checked too.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
}

// A file that can't be opened, an empty one and a failed read all give an empty vector.
std::vector<unsigned char> readBytes(const std::wstring& path) {
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty() &&
        !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

void writeWav(const std::wstring& path, const Signal& signal, Encoding encoding, int channels) {
    const int bits = encoding == Encoding::Pcm16 ? 16 : encoding == Encoding::Pcm24 ? 24 : 32;
    // Bytes per frame: stereo Pcm24 gives 2 * 24 / 8 = 6.
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    const uint32_t dataSize = static_cast<uint32_t>(signal.left.size()) * blockAlign;
    std::vector<unsigned char> out;
    tag(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    put(out, 36 + dataSize, 4);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put(out, 16, 4);
    put(out, encoding == Encoding::Float32 ? 3 : 1, 2);
    put(out, static_cast<uint32_t>(channels), 2);
    put(out, static_cast<uint32_t>(signal.rate), 4);
    put(out, static_cast<uint32_t>(signal.rate) * blockAlign, 4);
    put(out, blockAlign, 2);
    put(out, static_cast<uint32_t>(bits), 2);
    tag(out, "data");
    put(out, dataSize, 4);
    for (size_t i = 0; i < signal.left.size(); ++i) {
        for (int c = 0; c < channels; ++c) {
            // Mono never reads the right channel; otherwise it must be as long as the left.
            const float sample = c == 0 ? signal.left[i] : signal.right[i];
            if (encoding == Encoding::Float32) {
                uint32_t value = 0;
                std::memcpy(&value, &sample, 4);
                put(out, value, 4);
            } else {
                // Samples must lie within -1 to 1, as nothing clamps them. At 16 bits -0.5 scales
                // to -16383.5, rounds away from zero to -16384 and is stored as 00 C0.
                const double scale = bits == 16 ? 32767.0 : 8388607.0;
                put(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(sample * scale))),
                    bits / 8);
            }
        }
    }
    writeBytes(path, out);
}

// Walks the chunks; the format must come before the data. Frames are appended, so pass an empty
// signal.
bool readFloatWav(const std::wstring& path, Signal& signal) {
    const std::vector<unsigned char> bytes = readBytes(path);
    const bool rf64 = bytes.size() >= 12 && std::memcmp(bytes.data(), "RF64", 4) == 0;
    if (bytes.size() < 12 || (!rf64 && std::memcmp(bytes.data(), "RIFF", 4) != 0)) {
        return false;
    }
    size_t at = 12;
    bool isFloatStereo = false;
    uint64_t longDataSize = 0; // RF64: the data size, from the ds64 chunk
    while (at + 8 <= bytes.size()) {
        const uint32_t size = get(&bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "ds64", 4) == 0 && size >= 24) {
            longDataSize = get(&bytes[at + 16], 4) | (uint64_t{get(&bytes[at + 20], 4)} << 32);
        } else if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            signal.rate = static_cast<int>(get(&bytes[at + 12], 4));
            isFloatStereo = get(&bytes[at + 8], 2) == 3 && get(&bytes[at + 10], 2) == 2 &&
                            get(&bytes[at + 22], 2) == 32;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && isFloatStereo) {
            // RF64 marks a size held in ds64 with all ones in the 32-bit field.
            const uint64_t dataSize = rf64 && size == 0xFFFFFFFFu ? longDataSize : size;
            const size_t frames = static_cast<size_t>(dataSize / 8);
            // The second test ends the loop at the last whole frame present when the header
            // promises more.
            for (size_t i = 0; i < frames && at + 8 + i * 8 + 8 <= bytes.size(); ++i) {
                float l = 0.0f, r = 0.0f;
                std::memcpy(&l, &bytes[at + 8 + i * 8], 4);
                std::memcpy(&r, &bytes[at + 12 + i * 8], 4);
                signal.left.push_back(l);
                signal.right.push_back(r);
            }
            return true;
        }
        // Odd-sized chunks carry a pad byte: size 5 advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Covers from up to but not including to, which must be greater. Ten times the log of the mean
// square equals twenty times that of the RMS: a constant 0.1 gives -20, silence minus infinity.
double rmsDb(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return 10.0 * std::log10(sum / static_cast<double>(to - from));
}

std::vector<unsigned char> sampleState(const std::wstring& modulePath, double gain, double tilt) {
    std::vector<unsigned char> chunk(1300, 0);
    // Stopping at 519 units keeps the last two bytes of the 1040-byte path field zero as its
    // terminator.
    for (size_t i = 0; i < modulePath.size() && i < 519; ++i) {
        chunk[2 * i] = static_cast<unsigned char>(modulePath[i]);
        chunk[2 * i + 1] = static_cast<unsigned char>(modulePath[i] >> 8);
    }
    std::strcpy(reinterpret_cast<char*>(&chunk[1040]), "TiltGain");
    // Appended after the fixed 1300 bytes, so the finished chunk is 1300 + 4 + 16 = 1320 bytes.
    tag(chunk, "TGS1");
    for (double value : {gain, tilt}) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        put(chunk, static_cast<uint32_t>(bits), 4);
        put(chunk, static_cast<uint32_t>(bits >> 32), 4);
    }
    return chunk;
}

bool readBmp(const std::wstring& path, Bitmap& bitmap) {
    const std::vector<unsigned char> bytes = readBytes(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || get(&bytes[28], 2) != 24) {
        return false;
    }
    const uint32_t offset = get(&bytes[10], 4);
    bitmap.width = static_cast<int>(get(&bytes[18], 4));
    // A negative height means the rows are stored top first.
    const int32_t height = static_cast<int32_t>(get(&bytes[22], 4));
    bitmap.height = height < 0 ? -height : height;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    const size_t row = (static_cast<size_t>(bitmap.width) * 3 + 3) & ~size_t{3};
    if (offset + row * bitmap.height > bytes.size()) {
        return false;
    }
    bitmap.pixels.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        // Bottom-up files are flipped: with height 3, y 0 reads row 2.
        const int sourceRow = height < 0 ? y : bitmap.height - 1 - y;
        const unsigned char* p = &bytes[offset + row * sourceRow];
        for (int x = 0; x < bitmap.width; ++x, p += 3) {
            // Stored blue, green, red: bytes 10 20 30 become 0x302010.
            bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x] =
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    return true;
}

} // namespace e2e
