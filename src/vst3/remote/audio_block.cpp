// Our side of the block area: made on the window thread, blocks on the audio
// thread. The worker can write every byte of the section at any moment, so
// nothing is read back from it but the answer number, the answer's two fields
// (each read once) and what they describe, copied before it is checked.
#include "vst3/remote/audio_block.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

MappedView::~MappedView() {
    if (base != nullptr) {
        UnmapViewOfFile(base);
    }
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        if (base != nullptr) {
            UnmapViewOfFile(base);
        }
        base = other.base;
        other.base = nullptr;
    }
    return *this;
}

namespace {

// A name no other area of any process has: the process id, a count of this
// process's areas and the clock, in the session's namespace. One that exists
// all the same (someone made it first) is never used.
std::wstring freshName() {
    static std::atomic<unsigned> made{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t text[96];
    std::swprintf(text, sizeof text / sizeof text[0], L"Local\\PendrelAudio.%lu.%u.%llx",
                  static_cast<unsigned long>(GetCurrentProcessId()), made.fetch_add(1) + 1,
                  static_cast<unsigned long long>(now.QuadPart));
    return text;
}

// Made by this call, not opened: a name taken before would hand us an object
// someone else controls.
HANDLE madeHere(HANDLE made) {
    if (made != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(made);
        return nullptr;
    }
    return made;
}

size_t bytesOf(int32 samples) {
    return static_cast<size_t>(samples) * sizeof(float);
}

} // namespace

std::unique_ptr<AudioBlockHost> AudioBlockHost::create(const AreaLimits& limits,
                                                       const Options& options) {
    if (!limitsAllowed(limits) || options.spinMicroseconds < 0 ||
        options.hungAfterMilliseconds <= 0) {
        return nullptr;
    }
    std::unique_ptr<AudioBlockHost> host(new (std::nothrow) AudioBlockHost());
    if (!host || !host->make(limits, options)) {
        return nullptr;
    }
    return host;
}

AudioBlockHost::~AudioBlockHost() = default;

bool AudioBlockHost::make(const AreaLimits& limits, const Options& options) {
    areaLimits = limits;
    layout = layoutFor(limits);
    settings = options;
    hungTicks = clock.fromMicroseconds(options.hungAfterMilliseconds * 1000);
    const auto size = static_cast<unsigned long long>(layout.size);
    for (int attempt = 0; attempt < 8 && !answerEvent; ++attempt) {
        const std::wstring base = freshName();
        areaNames = {base + L".block", base + L".request", base + L".answer"};
        section.reset(madeHere(CreateFileMappingW(
            INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
            static_cast<DWORD>(size & 0xFFFFFFFFu), areaNames.section.c_str())));
        if (section) {
            requestEvent.reset(
                madeHere(CreateEventW(nullptr, FALSE, FALSE, areaNames.request.c_str())));
        }
        if (requestEvent) {
            answerEvent.reset(
                madeHere(CreateEventW(nullptr, FALSE, FALSE, areaNames.answer.c_str())));
        }
        if (!answerEvent) {
            requestEvent.reset();
            section.reset();
        }
    }
    if (!answerEvent) {
        return false;
    }
    view = MappedView(MapViewOfFile(section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                    static_cast<SIZE_T>(layout.size)));
    timer.reset(makeDeadlineTimer());
    if (!view || !timer) {
        return false;
    }
    // A fresh section is zero: the numbers start at 0, no block sent.
    unsigned char* base = view.get();
    requestNumber = new (base + layout.requestNumber) SharedNumber();
    answerNumber = new (base + layout.answerNumber) SharedNumber();
    AreaHeader header{kAreaMagic, kAreaVersion, limits, layout.size};
    std::memcpy(base, &header, sizeof header);
    blocks.outputPoints.resize(static_cast<size_t>(limits.pointCapacity));
    return true;
}

bool AudioBlockHost::attachPeer(HANDLE process) {
    HANDLE own = nullptr;
    if (state() != PeerState::waiting ||
        !DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &own, SYNCHRONIZE,
                         FALSE, 0)) {
        return false;
    }
    peerProcess.reset(own);
    peerState.store(PeerState::running, std::memory_order_release);
    return true;
}

bool AudioBlockHost::setShape(int32 inputs, int32 outputs) {
    if (inputs < 0 || outputs < 0 || inputs > areaLimits.maxChannels ||
        outputs > areaLimits.maxChannels) {
        return false;
    }
    inputChannels = inputs;
    outputChannels = outputs;
    return true;
}

BlockCounts AudioBlockHost::counts() const {
    BlockCounts c;
    c.processed = processedCount.load(std::memory_order_relaxed);
    c.late = lateCount.load(std::memory_order_relaxed);
    c.refused = refusedCount.load(std::memory_order_relaxed);
    c.lost = lostCount.load(std::memory_order_relaxed);
    c.passed = passedCount.load(std::memory_order_relaxed);
    c.lateAnswers = lateAnswerCount.load(std::memory_order_relaxed);
    return c;
}

std::uint64_t AudioBlockHost::peerAnswerNumber() const {
    return answerNumber->value.load(std::memory_order_acquire);
}

void AudioBlockHost::passDry(const HostBlock& block) const {
    if (block.outputs == nullptr || block.numSamples <= 0) {
        return;
    }
    const size_t bytes = bytesOf(block.numSamples);
    for (int32 c = 0; c < outputChannels; ++c) {
        float* out = block.outputs[c];
        const float* in = c < inputChannels && block.inputs != nullptr ? block.inputs[c] : nullptr;
        if (out == nullptr) {
            continue;
        }
        if (in == nullptr) {
            std::memset(out, 0, bytes);
        } else if (in != out) {
            std::memmove(out, in, bytes);
        }
    }
}

BlockAnswer AudioBlockHost::unsent(const HostBlock& block) {
    passDry(block);
    passedCount.fetch_add(1, std::memory_order_relaxed);
    return BlockAnswer{};
}

void AudioBlockHost::notice(std::uint64_t number, std::int64_t now) {
    // A number we never sent, or older than one seen, is the worker's noise.
    if (number <= blocks.answered || number > blocks.sent) {
        return;
    }
    blocks.answered = number;
    lateAnswerCount.fetch_add(1, std::memory_order_relaxed);
    // It is alive: the hung bound runs again for what it still has.
    blocks.unansweredSince = number == blocks.sent ? 0 : now;
}

bool AudioBlockHost::hungAt(std::int64_t now) const {
    return blocks.unansweredSince != 0 && now - blocks.unansweredSince >= hungTicks;
}

void AudioBlockHost::writeRequest(const HostBlock& block, BlockAnswer& answer) {
    unsigned char* base = view.get();
    const size_t bytes = bytesOf(block.numSamples);
    for (int32 c = 0; c < inputChannels && bytes > 0; ++c) {
        unsigned char* channel =
            base + layout.inputChannels + static_cast<size_t>(c) * layout.channelStride;
        if (block.inputs[c] != nullptr) {
            std::memcpy(channel, block.inputs[c], bytes);
        } else {
            std::memset(channel, 0, bytes); // a bus the host has no buffer for
        }
    }
    int32 points = block.points != nullptr && block.pointCount > 0 ? block.pointCount : 0;
    if (points > areaLimits.pointCapacity) {
        points = areaLimits.pointCapacity;
    }
    if (points > 0) {
        std::memcpy(base + layout.inputPoints, block.points,
                    static_cast<size_t>(points) * sizeof(ParameterPoint));
    }
    auto* events = reinterpret_cast<Event*>(base + layout.events);
    int32 sent = 0;
    int32 taken = 0;
    int32 dropped = 0;
    const int32 offered = block.events != nullptr && block.eventCount > 0 ? block.eventCount : 0;
    for (; taken < offered; ++taken) {
        const Event& event = block.events[taken];
        if (!eventCrosses(event)) {
            ++dropped;
            continue;
        }
        if (sent == areaLimits.eventCapacity) {
            break;
        }
        std::memcpy(&events[sent++], &event, sizeof event);
    }
    auto* request = reinterpret_cast<RequestFields*>(base + layout.request);
    request->numSamples = block.numSamples;
    request->inputChannels = inputChannels;
    request->outputChannels = outputChannels;
    request->pointCount = points;
    request->eventCount = sent;
    if (block.context != nullptr) {
        std::memcpy(&request->context, block.context, sizeof request->context);
    } else {
        std::memset(&request->context, 0, sizeof request->context);
    }
    answer.pointsTaken = points;
    answer.eventsTaken = taken;
    answer.eventsDropped = dropped;
}

bool AudioBlockHost::takeAnswer(const HostBlock& block, BlockAnswer& answer) {
    unsigned char* base = view.get();
    // Each field read once: a worker that writes while we look gets one value
    // checked and that same value used.
    const auto* fields = reinterpret_cast<const volatile AnswerFields*>(base + layout.answer);
    const int32 count = fields->pointCount;
    const tresult result = fields->result;
    if (count < 0 || count > areaLimits.pointCapacity) {
        return false;
    }
    ParameterPoint* points = blocks.outputPoints.data();
    if (count > 0) {
        std::memcpy(points, base + layout.outputPoints,
                    static_cast<size_t>(count) * sizeof(ParameterPoint));
    }
    // A block of no samples still carries points, at offset 0.
    const int32 end = block.numSamples > 0 ? block.numSamples : 1;
    for (int32 i = 0; i < count; ++i) {
        if (points[i].sampleOffset < 0 || points[i].sampleOffset >= end) {
            return false;
        }
    }
    const size_t bytes = bytesOf(block.numSamples);
    for (int32 c = 0; c < outputChannels && bytes > 0; ++c) {
        if (block.outputs[c] != nullptr) {
            std::memcpy(block.outputs[c],
                        base + layout.outputChannels +
                            static_cast<size_t>(c) * layout.channelStride,
                        bytes);
        }
    }
    answer.result = result;
    answer.points = points;
    answer.pointCount = count;
    return true;
}

BlockAnswer AudioBlockHost::runBlock(const HostBlock& block, std::int64_t waitMicroseconds) {
    if (peerState.load(std::memory_order_relaxed) != PeerState::running || block.numSamples < 0 ||
        block.numSamples > areaLimits.maxSamples ||
        (inputChannels > 0 && block.inputs == nullptr) ||
        (outputChannels > 0 && block.outputs == nullptr)) {
        return unsent(block);
    }
    const std::int64_t start = clock.now();
    notice(answerNumber->value.load(std::memory_order_acquire), start);
    if (hungAt(start)) {
        peerState.store(PeerState::hung, std::memory_order_release);
        return unsent(block);
    }
    BlockAnswer answer;
    writeRequest(block, answer);
    const std::uint64_t number = ++blocks.sent;
    if (blocks.unansweredSince == 0) {
        blocks.unansweredSince = start;
    }
    raiseNumber(*requestNumber, number, requestEvent.get());

    const std::int64_t deadline =
        start + clock.fromMicroseconds(waitMicroseconds > 0 ? waitMicroseconds : 0);
    const std::int64_t spun = clock.now() + clock.fromMicroseconds(settings.spinMicroseconds);
    const WaitHandles handles{answerEvent.get(), peerProcess.get(), timer.get()};
    const WaitEnd end = waitForNumber(
        *answerNumber, [number](std::uint64_t seen) { return seen == number; }, handles, clock,
        spun < deadline ? spun : deadline, deadline);
    if (end == WaitEnd::arrived) {
        blocks.answered = number;
        blocks.unansweredSince = 0;
        if (takeAnswer(block, answer)) {
            answer.outcome = BlockOutcome::processed;
            processedCount.fetch_add(1, std::memory_order_relaxed);
        } else {
            passDry(block);
            answer.outcome = BlockOutcome::refused;
            refusedCount.fetch_add(1, std::memory_order_relaxed);
        }
        return answer;
    }
    passDry(block);
    if (end == WaitEnd::other) {
        peerState.store(PeerState::dead, std::memory_order_release);
        answer.outcome = BlockOutcome::lost;
        lostCount.fetch_add(1, std::memory_order_relaxed);
        return answer;
    }
    answer.outcome = BlockOutcome::late;
    lateCount.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = clock.now();
    notice(answerNumber->value.load(std::memory_order_acquire), now);
    if (hungAt(now)) {
        peerState.store(PeerState::hung, std::memory_order_release);
    }
    return answer;
}

} // namespace pendrel
