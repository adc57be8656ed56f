/*
 * Streams WAV audio through a buffer of kReadFrames frames, so memory use does not grow with the
 * file. WavReader::open walks the chunks, checks the format and stops at the first sample; read
 * then decodes successive stretches into separate left and right floats. WavWriter::open lays down
 * a header with its sizes still zero, write appends stereo 32-bit float frames, and finish goes
 * back to fill in the sizes, as RF64 when they outgrow 32 bits. Both classes rely on the handle's
 * file position, so open must come first and finish after the last write.
 */
#include "formats/wav_stream.h"

#include "formats/file_io.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// Says that the real format tag is in the sub-format GUID further on in the chunk.
constexpr uint16_t kFormatExtensible = 0xFFFE;
// In an RF64 file this value in a 32-bit size field means the real size is in the ds64 chunk.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
// Frames decoded per read of the file.
constexpr size_t kReadFrames = 16384;

uint16_t u16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before shifting; as an int, a top byte of 0x80 or more would
// run into the sign bit.
uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t u64(const unsigned char* p) {
    return static_cast<uint64_t>(u32(p)) | (static_cast<uint64_t>(u32(p + 4)) << 32);
}
void put16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}
void put32(unsigned char* p, uint32_t value) {
    put16(p, value & 0xffff);
    put16(p + 2, value >> 16);
}
void put64(unsigned char* p, uint64_t value) {
    put32(p, static_cast<uint32_t>(value));
    put32(p + 4, static_cast<uint32_t>(value >> 32));
}

bool seekTo(HANDLE file, uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Reads up to `size` bytes; the count read.
size_t readBytes(HANDLE file, void* into, size_t size) {
    // A failed read gives 0 and the end of the file gives a short count, so callers compare the
    // result with the size they asked for.
    DWORD got = 0;
    if (ReadFile(file, into, static_cast<DWORD>(size), &got, nullptr) == 0) {
        return 0;
    }
    return got;
}

bool writeAll(HANDLE file, const void* data, size_t size, std::string& error) {
    DWORD written = 0;
    if (WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) == 0 ||
        written != size) {
        error = lastErrorText(GetLastError());
        return false;
    }
    return true;
}

// Relies on open having admitted only 32-bit float and 16- or 24-bit PCM: whatever is neither
// float nor 16-bit is decoded as 24-bit.
float decodeSample(const unsigned char* p, uint16_t format, uint16_t bits) {
    if (format == kFormatFloat) {
        const uint32_t bitsValue = u32(p);
        float value = 0.0f;
        std::memcpy(&value, &bitsValue, sizeof value);
        return value;
    }
    if (bits == 16) {
        // Dividing by 32768 maps -32768 to exactly -1.0, while 32767 stays just below 1.0.
        return static_cast<int16_t>(u16(p)) / 32768.0f;
    }
    // The three bytes fill the top of a 32-bit word, and the signed shift back by 8 spreads the
    // sign: FF FF FF becomes 0xFFFFFF00, then -1.
    const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                               (static_cast<uint32_t>(p[1]) << 16) |
                                               (static_cast<uint32_t>(p[2]) << 24)) >>
                          8;
    return value / 8388608.0f;
}

// The output header: RIFF, a placeholder that becomes RF64's ds64 chunk when
// the file outgrows 32-bit sizes, the format, the fact chunk a non-PCM file
// carries, and the data chunk's header.
constexpr size_t kDs64At = 12;
// The offsets follow from the layout: ds64 or its placeholder takes 12 to 47, the format chunk 48
// to 73, the fact chunk 74 to 85 with its count at 82, and the data header 86 to 93. Changing one
// chunk's size moves all that follow, including the literal offsets in WavWriter::open.
constexpr size_t kFactCountAt = 82;
constexpr size_t kDataSizeAt = 90;
constexpr size_t kHeaderBytes = 94;
constexpr uint32_t kOutChannels = 2;
constexpr uint32_t kOutFrameBytes = kOutChannels * 4;

} // namespace

WavReader::~WavReader() {
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

bool WavReader::open(const std::wstring& path, std::string& error) {
    file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER sizeValue{};
    GetFileSizeEx(file, &sizeValue);
    const uint64_t fileSize = static_cast<uint64_t>(sizeValue.QuadPart);
    unsigned char head[12] = {};
    // The zero-filled buffer makes a file shorter than 12 bytes fail the tag checks below.
    const bool rf64File = readBytes(file, head, 12) == 12 && std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64File && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    unsigned char fmt[40] = {};
    uint32_t fmtSize = 0;
    bool haveFmt = false, haveData = false;
    uint64_t ds64DataSize = 0;
    // The chunks in whatever order they come: some writers put the format
    // after the audio. Every step moves forward and stays inside the file: a
    // chunk whose size runs past the end (a ds64 data size of any value, a
    // recording cut short) is the last one read.
    uint64_t at = 12;
    // Eight bytes must remain for a chunk header; the walk ends early once both needed chunks are
    // found.
    while (at + 8 <= fileSize && !(haveFmt && haveData)) {
        unsigned char chunk[8];
        if (!seekTo(file, at) || readBytes(file, chunk, 8) != 8) {
            break;
        }
        const uint32_t size = u32(chunk + 4);
        uint64_t length = size;
        if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 24) {
            unsigned char ds64[24];
            if (readBytes(file, ds64, 24) == 24) {
                // The data size is the second 64-bit field, after the RIFF size.
                ds64DataSize = u64(ds64 + 8);
            }
        } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Reads at most the 40 bytes of the extensible form. Fewer than 16 would not reach the
            // bit depth, so such a chunk does not count as found.
            fmtSize = size < sizeof fmt ? size : static_cast<uint32_t>(sizeof fmt);
            haveFmt = fmtSize >= 16 && readBytes(file, fmt, fmtSize) == fmtSize;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            haveData = true;
            dataOffset = at + 8;
            // Only an RF64 file with the marker takes the ds64 size, which must therefore have
            // been read before this chunk.
            dataDeclared = rf64File && size == kUnknownSize ? ds64DataSize : size;
            length = dataDeclared;
        }
        const uint64_t room = fileSize - (at + 8);
        // Comparing before adding keeps a huge 64-bit length from wrapping `at` round. The loop
        // condition ensures that `room` cannot go below zero.
        if (length >= room) {
            break;
        }
        // Chunks are padded to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    if (!haveFmt) {
        error = "not a WAV file (no format chunk)";
        return false;
    }
    if (!haveData) {
        error = "WAV file has no data chunk";
        return false;
    }
    tag = u16(fmt);
    channels = u16(fmt + 2);
    const uint32_t rateValue = u32(fmt + 4);
    blockAlign = u16(fmt + 12);
    bits = u16(fmt + 14);
    if (tag == kFormatExtensible && fmtSize >= 40) {
        tag = u16(fmt + 24); // first two bytes of the sub-format GUID
    }
    const bool supported =
        (tag == kFormatPcm && (bits == 16 || bits == 24)) || (tag == kFormatFloat && bits == 32);
    if (!supported) {
        error = "unsupported sample format (format tag " + std::to_string(tag) + ", " +
                std::to_string(bits) + " bits); supported: 16/24-bit PCM and 32-bit float";
        return false;
    }
    if (channels != 1 && channels != 2) {
        error = "unsupported channel count " + std::to_string(channels) + " (mono or stereo only)";
        return false;
    }
    if (rateValue < 8000 || rateValue > 384000) {
        error = "unsupported sample rate " + std::to_string(rateValue);
        return false;
    }
    // read uses blockAlign as its stride and takes the second sample right after the first, so
    // frames with padding are refused. Passing this check also means blockAlign is not zero.
    if (blockAlign != channels * (bits / 8u)) {
        error = "inconsistent WAV header (block align " + std::to_string(blockAlign) + ")";
        return false;
    }
    rate = static_cast<int>(rateValue);
    // Recorders that stopped early leave the size too large: what is there counts.
    const uint64_t present = fileSize > dataOffset ? fileSize - dataOffset : 0;
    dataAvailable = dataDeclared < present ? dataDeclared : present;
    bytes.resize(kReadFrames * blockAlign);
    // The walk may have ended well past the audio, when the format chunk came after it.
    if (!seekTo(file, dataOffset)) {
        error = lastErrorText(GetLastError());
        return false;
    }
    return true;
}

// Continues where the last call stopped and returns the frames delivered. Fewer than `wanted`
// means the end of the audio or a failed read; `failure` is set only for the latter. Both outputs
// need room for `wanted` frames.
size_t WavReader::read(float* left, float* right, size_t wanted) {
    size_t done = 0;
    while (done < wanted && framesRead < frames()) {
        uint64_t count = wanted - done;
        // Each pass takes the smallest of what is still wanted, what the buffer holds and what the
        // file has left: 40000 frames go as 16384, 16384 and 7232.
        count = count < kReadFrames ? count : kReadFrames;
        const uint64_t remaining = frames() - framesRead;
        count = count < remaining ? count : remaining;
        const size_t size = static_cast<size_t>(count) * blockAlign;
        // The frame count was limited to the bytes present at open, so a short read here is an
        // error, not the end. Nothing from that pass is delivered.
        if (readBytes(file, bytes.data(), size) != size) {
            failure = lastErrorText(GetLastError());
            break;
        }
        const unsigned bytesPerSample = bits / 8u;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* frame = bytes.data() + i * blockAlign;
            left[done + i] = decodeSample(frame, tag, bits);
            right[done + i] =
                channels == 2 ? decodeSample(frame + bytesPerSample, tag, bits) : left[done + i];
        }
        done += static_cast<size_t>(count);
        framesRead += count;
    }
    return done;
}

std::string WavReader::format() const {
    return (tag == kFormatFloat ? std::string("32-bit float") : std::to_string(bits) + "-bit PCM") +
           (channels == 1 ? ", mono" : ", stereo");
}

uint64_t WavReader::frames() const {
    // Rounds down, dropping an incomplete last frame. The zero test avoids dividing by zero.
    return blockAlign == 0 ? 0 : dataAvailable / blockAlign;
}

uint64_t WavReader::declaredFrames() const {
    // Rounds up, unlike frames(): 601 bytes at 6 per frame give 101 declared but 100 readable, so
    // a cut in mid-frame shows as a difference.
    return blockAlign == 0 ? 0 : (dataDeclared + blockAlign - 1) / blockAlign;
}

uint64_t rf64Threshold() {
    // The largest data size whose RIFF size still fits in 32 bits: 4294967295 - 86 = 4294967209.
    const uint64_t riffLimit = 0xFFFFFFFFull - (kHeaderBytes - 8);
    const char* forced = std::getenv("PENDREL_HOST_RF64_AFTER_BYTES");
    if (forced != nullptr && *forced != '\0') {
        const unsigned long long value = std::strtoull(forced, nullptr, 10);
        // The environment variable can lower the limit, so that a small file comes out as RF64,
        // but cannot raise it past what a plain header can hold.
        return value < riffLimit ? value : riffLimit;
    }
    return riffLimit;
}

// After finish the handle is already marked invalid. Without finish the file is closed with its
// size fields still zero.
WavWriter::~WavWriter() {
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

bool WavWriter::open(const std::wstring& path, int sampleRate, std::string& error) {
    // Read access is needed too, because finish reads the header back.
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText(GetLastError());
        return false;
    }
    unsigned char header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    // Readers skip a JUNK chunk. Its 28-byte body is exactly that of a ds64 chunk without a table
    // (three 64-bit fields and a 32-bit count), so finish can convert it in place without moving
    // the audio.
    std::memcpy(header + kDs64At, "JUNK", 4);
    put32(header + kDs64At + 4, 28);
    std::memcpy(header + 48, "fmt ", 4);
    put32(header + 52, 18);
    put16(header + 56, kFormatFloat);
    put16(header + 58, kOutChannels);
    put32(header + 60, static_cast<uint32_t>(sampleRate));
    put32(header + 64, static_cast<uint32_t>(sampleRate) * kOutFrameBytes);
    put16(header + 68, kOutFrameBytes);
    put16(header + 70, 32);
    put16(header + 72, 0); // no extension
    std::memcpy(header + 74, "fact", 4);
    put32(header + 78, 4);
    std::memcpy(header + 86, "data", 4);
    bytes.resize(static_cast<size_t>(kReadFrames) * kOutFrameBytes);
    return writeAll(file, header, sizeof header, error);
}

bool WavWriter::write(const float* left, const float* right, size_t count, std::string& error) {
    size_t done = 0;
    while (done < count) {
        const size_t step = count - done < kReadFrames ? count - done : kReadFrames;
        for (size_t i = 0; i < step; ++i) {
            // Copies the float's bytes as they lie in memory, which on Windows is already the
            // little-endian order WAV uses.
            std::memcpy(bytes.data() + i * kOutFrameBytes, left + done + i, 4);
            std::memcpy(bytes.data() + i * kOutFrameBytes + 4, right + done + i, 4);
        }
        if (!writeAll(file, bytes.data(), step * kOutFrameBytes, error)) {
            return false;
        }
        done += step;
    }
    // Counted only once the whole call has succeeded, so a failure part way leaves the total as it
    // was.
    framesWritten += count;
    return true;
}

bool WavWriter::finish(std::string& error) {
    const uint64_t dataBytes = framesWritten * kOutFrameBytes;
    // The RIFF size covers all but the first 8 bytes: 1000 frames give 8000 data bytes and 86 +
    // 8000 = 8086.
    const uint64_t riffBytes = kHeaderBytes - 8 + dataBytes;
    rf64 = dataBytes > rf64Threshold();
    unsigned char header[kHeaderBytes];
    // Reading the header back keeps the format fields from open, so only tags and sizes change
    // below.
    if (!seekTo(file, 0) || readBytes(file, header, kHeaderBytes) != kHeaderBytes) {
        error = lastErrorText(GetLastError());
        return false;
    }
    if (rf64) {
        // The sizes move into ds64; the 32-bit fields say "look there".
        std::memcpy(header, "RF64", 4);
        put32(header + 4, kUnknownSize);
        std::memcpy(header + kDs64At, "ds64", 4);
        put64(header + kDs64At + 8, riffBytes);
        put64(header + kDs64At + 16, dataBytes);
        put64(header + kDs64At + 24, framesWritten);
        put32(header + kDs64At + 32, 0); // no table
        put32(header + kFactCountAt, kUnknownSize);
        put32(header + kDataSizeAt, kUnknownSize);
    } else {
        put32(header + 4, static_cast<uint32_t>(riffBytes));
        put32(header + kFactCountAt, static_cast<uint32_t>(framesWritten));
        put32(header + kDataSizeAt, static_cast<uint32_t>(dataBytes));
    }
    const bool ok = seekTo(file, 0) && writeAll(file, header, kHeaderBytes, error);
    // writeAll words its own error but seekTo does not, so this covers a failed seek.
    if (!ok && error.empty()) {
        error = lastErrorText(GetLastError());
    }
    // A failed close also fails the whole file, as the output cannot then be taken as complete. An
    // earlier error is kept over the one from closing.
    const bool closed = CloseHandle(file) != 0;
    // Marked invalid whatever the outcome, so the destructor does not close the handle a second
    // time.
    file = INVALID_HANDLE_VALUE;
    if (ok && !closed) {
        error = lastErrorText(GetLastError());
    }
    return ok && closed;
}

} // namespace host
