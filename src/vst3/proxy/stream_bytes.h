// A state crosses to a worker as bytes: what an IBStream holds from where it
// stands to its end, and bytes written into one.
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <cstdint>
#include <vector>

namespace pendrel {

// The stream's bytes from its position to its end; the position is left
// where it was (`start` says where). False when the stream cannot tell or
// read.
bool readRest(Steinberg::IBStream* stream, std::vector<std::uint8_t>& bytes, std::int64_t& start);
// Writes all of `bytes`; false when the stream took less.
bool writeAll(Steinberg::IBStream* stream, const std::uint8_t* bytes, std::uint64_t size);

} // namespace pendrel
