/*
 * Turns an area's limits into byte offsets, and sorts out the events that may cross it. The range
 * check has to come first: the layout arithmetic casts each limit to size_t unchecked, so a
 * negative one would become a huge size.
 */
#include "vst3/remote/audio_block_layout.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr std::size_t kLine = 64;

// Rounds up to a whole number of lines: 1 and 64 give 64, 65 gives 128, and 0 stays 0, so a part
// with no capacity takes no room.
std::size_t lineUp(std::size_t bytes) {
    return (bytes + kLine - 1) / kLine * kLine;
}
} // namespace

bool limitsAllowed(const AreaLimits& limits) {
    return limits.maxChannels >= 0 && limits.maxChannels <= kMostChannels &&
           limits.maxSamples > 0 && limits.maxSamples <= kMostSamples &&
           limits.pointCapacity >= 0 && limits.pointCapacity <= kMostPoints &&
           limits.eventCapacity >= 0 && limits.eventCapacity <= kMostEvents;
}

// A running offset, advanced past each part in turn. Reordering the parts leaves the size
// unchanged, so the worker's size comparison would not notice it; only a new kAreaVersion tells
// the two sides apart.
AreaLayout layoutFor(const AreaLimits& limits) {
    AreaLayout layout{};
    std::size_t at = lineUp(sizeof(AreaHeader));
    layout.requestNumber = at;
    at += lineUp(sizeof(SharedNumber));
    layout.answerNumber = at;
    at += lineUp(sizeof(SharedNumber));
    layout.request = at;
    at += lineUp(sizeof(RequestFields));
    layout.answer = at;
    at += lineUp(sizeof(AnswerFields));
    const auto points = static_cast<std::size_t>(limits.pointCapacity);
    layout.inputPoints = at;
    at += lineUp(points * sizeof(ParameterPoint));
    layout.outputPoints = at;
    at += lineUp(points * sizeof(ParameterPoint));
    layout.events = at;
    at += lineUp(static_cast<std::size_t>(limits.eventCapacity) * sizeof(Event));
    // For 100 samples, 400 bytes become a stride of 448.
    layout.channelStride = lineUp(static_cast<std::size_t>(limits.maxSamples) * sizeof(float));
    const auto channels = static_cast<std::size_t>(limits.maxChannels);
    layout.inputChannels = at;
    at += channels * layout.channelStride;
    layout.outputChannels = at;
    at += channels * layout.channelStride;
    layout.size = at;
    return layout;
}

bool eventCrosses(const Event& event) {
    // The kinds known to hold values only. Anything else may hold a pointer
    // (data blocks, texts do) or be of a later SDK that we cannot vouch for.
    switch (event.type) {
    case Event::kNoteOnEvent:
    case Event::kNoteOffEvent:
    case Event::kPolyPressureEvent:
    case Event::kNoteExpressionValueEvent:
    case Event::kLegacyMIDICCOutEvent:
        return true;
    default:
        return false;
    }
}

} // namespace pendrel
