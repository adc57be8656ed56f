// What the test peer does with a block, and how a test reads it back: the
// peer's answer carries everything it was handed, so a test on our side can
// tell whether the block crossed whole.
//
// - Output channel o is input channel (inputs - 1 - o % inputs), its sign bit
//   flipped: bit for bit, never equal to the dry pass of the same block, and a
//   swap of channels shows. Without inputs the outputs are silence.
// - The output points begin with reports (id kReportBase + n, offset 0): the
//   sample count, the counts of channels, points and events, and FNV-1a hashes
//   of the bytes of the points, the events and the process context it read;
//   then as many of the input points as fit, each with its id's top bit set.
#pragma once

#include "vst3/remote/audio_block_layout.h"

#include <cstdint>
#include <cstring>

namespace pendrel::test {

constexpr Steinberg::Vst::ParamID kReportBase = 0x7FFF0000;
enum Report : Steinberg::int32 {
    reportSamples,
    reportInputs,
    reportOutputs,
    reportPoints,
    reportEvents,
    reportPointBytes,
    reportEventBytes,
    reportContextBytes,
    reportCount
};
constexpr Steinberg::Vst::ParamID kEchoFlag = 0x80000000u;

inline std::uint32_t fnv1a(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ at[i]) * 16777619u;
    }
    return hash;
}

inline std::uint32_t bitsOf(float sample) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits;
}

inline float echoed(float sample) {
    const std::uint32_t bits = bitsOf(sample) ^ 0x80000000u;
    float flipped;
    std::memcpy(&flipped, &bits, sizeof flipped);
    return flipped;
}

inline Steinberg::int32 echoSource(Steinberg::int32 output, Steinberg::int32 inputs) {
    return inputs - 1 - output % inputs;
}

} // namespace pendrel::test
