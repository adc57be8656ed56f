// Where everything of one effect's block area lies in the shared section.
// Both sides compute it from the limits the area was made with: ours from its
// own copy, the worker's from the section's header once it has checked it. Our
// side never reads the header back: the worker may have written anything there.
//
//   header | request number | answer number | request fields | answer fields |
//   input points | output points | events | input channels | output channels
//
// Each part starts on a cache line of its own, each channel too (a fixed
// stride of maxSamples, rounded up), so the two sides' writes never share a
// line.
#pragma once

#include "vst3/remote/handshake.h"

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pendrel {

// One point of a parameter's changes in a block: the lists travel flat.
struct ParameterPoint {
    Steinberg::Vst::ParamID id;
    Steinberg::int32 sampleOffset;
    Steinberg::Vst::ParamValue value;
};
static_assert(sizeof(ParameterPoint) == 16, "one layout on both sides");

// Chosen when the area is made; a block never exceeds them.
struct AreaLimits {
    Steinberg::int32 maxChannels = 2;     // each way
    Steinberg::int32 maxSamples = 4096;   // per block
    Steinberg::int32 pointCapacity = 256; // parameter points each way
    Steinberg::int32 eventCapacity = 256; // input events
};

// Beyond these no area is made (and no header is believed): they keep every
// size well inside 32 bits of offsets.
constexpr Steinberg::int32 kMostChannels = 256;
constexpr Steinberg::int32 kMostSamples = 1 << 16;
constexpr Steinberg::int32 kMostPoints = 1 << 16;
constexpr Steinberg::int32 kMostEvents = 1 << 16;

bool limitsAllowed(const AreaLimits& limits);

constexpr std::uint32_t kAreaMagic = 0x42414450; // "PDAB"
constexpr std::uint32_t kAreaVersion = 1;

struct AreaHeader {
    std::uint32_t magic;
    std::uint32_t version;
    AreaLimits limits;
    std::uint64_t size; // of the layout, in bytes
};

// Written by our side before it raises the request number.
struct RequestFields {
    Steinberg::int32 numSamples;
    Steinberg::int32 inputChannels;
    Steinberg::int32 outputChannels;
    Steinberg::int32 pointCount;
    Steinberg::int32 eventCount;
    Steinberg::int32 reserved;
    Steinberg::Vst::ProcessContext context;
};

// Written by the worker before it raises the answer number; untrusted.
struct AnswerFields {
    Steinberg::int32 result; // the process call's tresult
    Steinberg::int32 pointCount;
};

// The structures cross as bytes: copied whole, never constructed there.
static_assert(std::is_trivially_copyable<Steinberg::Vst::ProcessContext>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<Steinberg::Vst::Event>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<RequestFields>::value, "copied as bytes");

struct AreaLayout {
    std::size_t requestNumber;
    std::size_t answerNumber;
    std::size_t request;
    std::size_t answer;
    std::size_t inputPoints;
    std::size_t outputPoints;
    std::size_t events;
    std::size_t inputChannels;
    std::size_t outputChannels;
    std::size_t channelStride; // bytes from one channel to the next
    std::size_t size;
};

// For limits that limitsAllowed accepts.
AreaLayout layoutFor(const AreaLimits& limits);

// Whether an event can cross as its bytes: the kinds that carry a pointer (data
// blocks, texts) point into the sender's memory.
bool eventCrosses(const Steinberg::Vst::Event& event);

} // namespace pendrel
