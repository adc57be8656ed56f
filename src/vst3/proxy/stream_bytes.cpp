#include "vst3/proxy/stream_bytes.h"

#include <algorithm>

using namespace Steinberg;

namespace pendrel {

bool readRest(IBStream* stream, std::vector<std::uint8_t>& bytes, std::int64_t& start) {
    bytes.clear();
    start = 0;
    if (stream == nullptr || stream->tell(&start) != kResultOk) {
        return false;
    }
    int64 end = 0;
    if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk || end < start) {
        stream->seek(start, IBStream::kIBSeekSet, nullptr);
        return false;
    }
    stream->seek(start, IBStream::kIBSeekSet, nullptr);
    // No state crosses whole past the message's bound.
    constexpr int64 kMostBytes = 0x7FFFFFFF - 64;
    const int64 size = std::min<int64>(end - start, kMostBytes);
    bytes.resize(static_cast<std::size_t>(size));
    int64 done = 0;
    while (done < size) {
        const int32 piece = static_cast<int32>(std::min<int64>(size - done, 1 << 30));
        int32 read = 0;
        if (stream->read(bytes.data() + done, piece, &read) != kResultOk || read <= 0) {
            break;
        }
        done += read;
    }
    bytes.resize(static_cast<std::size_t>(done));
    stream->seek(start, IBStream::kIBSeekSet, nullptr);
    return true;
}

bool writeAll(IBStream* stream, const std::uint8_t* bytes, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const int32 piece = static_cast<int32>(std::min<std::uint64_t>(size - done, 1 << 30));
        int32 written = 0;
        if (stream->write(const_cast<std::uint8_t*>(bytes + done), piece, &written) != kResultOk ||
            written <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace pendrel
