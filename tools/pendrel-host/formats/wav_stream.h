// WAV files read and written a block at a time, so that the memory a file
// takes does not grow with its length. In: 16/24-bit PCM and 32-bit float,
// mono or stereo, RIFF or RF64, the chunks in any order. Out: 32-bit float
// stereo, RIFF while it fits and RF64 once it does not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Reads the header; on failure `error` says why.
    bool open(const std::wstring& path, std::string& error);
    // Up to `frames` frames into `left` and `right` (mono is given to both);
    // the count read, 0 at the end or on a read error (see readError).
    size_t read(float* left, float* right, size_t frames);

    int sampleRate() const { return rate; }
    std::string format() const;      // e.g. "24-bit PCM, mono"
    uint64_t frames() const;         // what the file holds
    uint64_t declaredFrames() const; // what its data chunk says it holds
    bool truncated() const { return frames() < declaredFrames(); }
    const std::string& readError() const { return failure; }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint16_t blockAlign = 0;
    int rate = 0;
    uint64_t dataOffset = 0;
    uint64_t dataDeclared = 0;  // bytes
    uint64_t dataAvailable = 0; // bytes in the file from dataOffset on, at most dataDeclared
    uint64_t framesRead = 0;
    std::vector<unsigned char> bytes;
    std::string failure;
};

// Above this many bytes of audio data the output is RF64. A plain RIFF file
// counts its size in 32 bits; the environment variable
// PENDREL_HOST_RF64_AFTER_BYTES sets a smaller limit (for tests).
uint64_t rf64Threshold();

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::wstring& path, int sampleRate, std::string& error);
    bool write(const float* left, const float* right, size_t frames, std::string& error);
    // Writes the sizes into the header and closes the file.
    bool finish(std::string& error);
    bool isRf64() const { return rf64; }
    uint64_t frames() const { return framesWritten; }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t framesWritten = 0;
    bool rf64 = false;
    std::vector<unsigned char> bytes;
};

} // namespace host
