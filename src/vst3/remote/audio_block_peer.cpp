// The worker's side of the block area. The area is ours (the host's) to lay
// out, but the worker still checks what it reads: the header against the
// section's size, each request against the limits, before it hands out a view.
#include "vst3/remote/audio_block.h"

#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

// Builds the peer step by step; each early return destroys it along with what it holds so far. The
// header is read before anything else because the offsets of all other parts follow from its
// limits.
std::unique_ptr<AudioBlockPeer> AudioBlockPeer::open(const AreaNames& names,
                                                     const Options& options) {
    std::unique_ptr<AudioBlockPeer> peer(new (std::nothrow) AudioBlockPeer());
    if (!peer || options.spinMicroseconds < 0) {
        return nullptr;
    }
    peer->settings = options;
    peer->section.reset(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names.section.c_str()));
    if (!peer->section) {
        return nullptr;
    }
    // A length of 0 maps the whole section, whose size is not known yet; VirtualQuery then tells
    // how much was mapped. That figure is in whole pages, so it can exceed the layout's size and
    // serves only as an upper bound.
    peer->view =
        MappedView(MapViewOfFile(peer->section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    MEMORY_BASIC_INFORMATION region{};
    if (!peer->view || VirtualQuery(peer->view.get(), &region, sizeof region) == 0 ||
        region.RegionSize < sizeof(AreaHeader)) {
        return nullptr;
    }
    // A copy of our own, so that the limits checked are the very ones the layout is computed from.
    AreaHeader header;
    std::memcpy(&header, peer->view.get(), sizeof header);
    if (header.magic != kAreaMagic || header.version != kAreaVersion ||
        !limitsAllowed(header.limits)) {
        return nullptr;
    }
    peer->areaLimits = header.limits;
    peer->layout = layoutFor(header.limits);
    // The first comparison catches two sides that compute different layouts from the same limits,
    // for example through structures of different size; the second keeps every offset inside the
    // mapping.
    if (peer->layout.size != header.size || peer->layout.size > region.RegionSize) {
        return nullptr;
    }
    const DWORD access = SYNCHRONIZE | EVENT_MODIFY_STATE;
    peer->requestEvent.reset(OpenEventW(access, FALSE, names.request.c_str()));
    peer->answerEvent.reset(OpenEventW(access, FALSE, names.answer.c_str()));
    if (!peer->requestEvent || !peer->answerEvent) {
        return nullptr;
    }
    unsigned char* base = peer->view.get();
    peer->requestNumber = reinterpret_cast<SharedNumber*>(base + peer->layout.requestNumber);
    peer->answerNumber = reinterpret_cast<SharedNumber*>(base + peer->layout.answerNumber);
    // Starts from the shared answer number, not from zero: a request raised before the worker
    // opened the area still counts as newer and gets served.
    peer->answered = peer->answerNumber->value.load(std::memory_order_acquire);
    const auto channels = static_cast<size_t>(header.limits.maxChannels);
    peer->inputChannels.resize(channels);
    peer->outputChannels.resize(channels);
    // Channels sit at fixed places, so their pointers are made once, for maxChannels; a block uses
    // the first inputCount and outputCount of them.
    for (size_t c = 0; c < channels; ++c) {
        const size_t offset = c * peer->layout.channelStride;
        peer->inputChannels[c] =
            reinterpret_cast<const float*>(base + peer->layout.inputChannels + offset);
        peer->outputChannels[c] =
            reinterpret_cast<float*>(base + peer->layout.outputChannels + offset);
    }
    return peer;
}

// Checks request `number` and fills `current` with views of it; false means it was already
// answered as invalid. The fields are copied out first, so the counts checked are the counts
// handed on.
bool AudioBlockPeer::take(std::uint64_t number) {
    unsigned char* base = view.get();
    RequestFields fields;
    std::memcpy(&fields, base + layout.request, sizeof fields);
    const auto* events = reinterpret_cast<const Event*>(base + layout.events);
    bool fits = fields.numSamples >= 0 && fields.numSamples <= areaLimits.maxSamples &&
                fields.inputChannels >= 0 && fields.inputChannels <= areaLimits.maxChannels &&
                fields.outputChannels >= 0 && fields.outputChannels <= areaLimits.maxChannels &&
                fields.pointCount >= 0 && fields.pointCount <= areaLimits.pointCapacity &&
                fields.eventCount >= 0 && fields.eventCount <= areaLimits.eventCapacity;
    // `fits` is tested before the count, so a count beyond the capacity never drives this loop
    // past the event area.
    for (int32 i = 0; fits && i < fields.eventCount; ++i) {
        fits = eventCrosses(events[i]);
    }
    // The number has to be set before the refusal below, because answer() raises the answer number
    // to current.number. Everything else stays empty for a refused request.
    current = PeerBlock{};
    current.number = number;
    if (!fits) {
        answer(kInvalidArgument, 0);
        return false;
    }
    // Kept in a member because `fields` ends with this call, while current.context must stay valid
    // until the block is answered.
    context = fields.context;
    current.numSamples = fields.numSamples;
    current.inputCount = fields.inputChannels;
    current.outputCount = fields.outputChannels;
    current.inputs = inputChannels.data();
    current.outputs = outputChannels.data();
    current.points = reinterpret_cast<const ParameterPoint*>(base + layout.inputPoints);
    current.pointCount = fields.pointCount;
    current.events = events;
    current.eventCount = fields.eventCount;
    current.context = &context;
    current.outputPoints = reinterpret_cast<ParameterPoint*>(base + layout.outputPoints);
    current.outputPointCapacity = areaLimits.pointCapacity;
    return true;
}

// Loops only when take() refuses a request; the deadline is fixed up front, so refused requests do
// not prolong the wait.
AudioBlockPeer::Wait AudioBlockPeer::waitForBlock(DWORD timeoutMs, HANDLE other) {
    const std::int64_t start = clock.now();
    // Widened before multiplying: in 32 bits, the microseconds would overflow from 4,294,968 ms
    // on, a little over 71 minutes.
    const std::int64_t deadline =
        timeoutMs == INFINITE ? kNoDeadline
                              : start + clock.fromMicroseconds(std::int64_t{timeoutMs} * 1000);
    const WaitHandles handles{requestEvent.get(), other, nullptr};
    for (;;) {
        // Set anew each round, so the spin also follows a refused request; below it is cut to the
        // deadline when that comes sooner.
        const std::int64_t spun = clock.now() + clock.fromMicroseconds(settings.spinMicroseconds);
        // Only a newer block: the host sends each number once, upwards, and
        // skips none it did not give up on.
        const WaitEnd end = waitForNumber(
            *requestNumber, [this](std::uint64_t seen) { return seen > answered; }, handles, clock,
            spun < deadline ? spun : deadline, deadline);
        if (end == WaitEnd::timedOut) {
            return Wait::timedOut;
        }
        if (end == WaitEnd::other) {
            return Wait::other;
        }
        // Loaded afresh, so the block carries the number that stands now. The acquire keeps
        // take()'s reads of the request from moving ahead of this load.
        if (take(requestNumber->value.load(std::memory_order_acquire))) {
            return Wait::block;
        }
    }
}

// Completes the block in `current`, so it belongs after a successful take(), or inside it for a
// refusal. The fields must be written before the number is raised, since the host may read them as
// soon as it sees the number.
void AudioBlockPeer::answer(tresult result, int32 outputPoints) {
    auto* fields = reinterpret_cast<AnswerFields*>(view.get() + layout.answer);
    // Clamped to what the area holds: with a capacity of 256, -1 becomes 0 and 300 becomes 256.
    fields->pointCount = outputPoints < 0                          ? 0
                         : outputPoints > areaLimits.pointCapacity ? areaLimits.pointCapacity
                                                                   : outputPoints;
    fields->result = result;
    // From here on waitForBlock ignores this number and waits for a higher one.
    answered = current.number;
    raiseNumber(*answerNumber, current.number, answerEvent.get());
}

} // namespace pendrel
