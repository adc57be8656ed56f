// The block area of one effect whose plug-in runs in a worker process: one
// block at a time crosses through a section of shared memory that both map.
//
// Our side (AudioBlockHost, the host's audio thread) writes the block: the
// input channels, the parameter points, the events, the process context, the
// sample count; then raises the request number. The worker's side
// (AudioBlockPeer) waits for it, hands it to its callback (the plug-in's
// process), writes the output channels, the output parameter points and the
// result, and raises the answer number to the request's.
//
// The handshake (handshake.h): each side spins briefly on the other's number,
// then sleeps on an event that the other sets only when it was told so. Our
// side spins while the worker processes (kAnswerSpinMicroseconds), the worker
// after each answer (kBlockSpinMicroseconds: a host that runs blocks back to
// back, an offline render, is caught by the spin, a real-time one wakes it).
// Measured under Wine (bench/remote, stereo, 64 to 1024 samples): at a
// real-time pace a block costs about 60 us with or without the spins, the one
// wine-server trip that wakes the sleeping worker; our spin takes the tail
// (p99 about 115 us, against 170-300 us with the event alone), the worker's
// takes back-to-back blocks to 1-3 us (about 55 us with the event alone).
// Spinning through the whole period would cost 1-3 us a block and a core per
// worker.
//
// The audio thread waits at most the bound it is given, waitBoundMicroseconds:
// half the block's duration. The block is due back to the host when its
// duration has passed; what the bound leaves is for passing it through dry
// (a copy, some us) and for the rest of the host's own work in the period (the
// other effects of its chain, its mixing), which an in-process plug-in that
// took half the period would leave it too. A block not answered by then passes
// through dry and counts as late; its answer, when it comes, is recognised by
// its number and dropped. No answer for hungAfterMilliseconds (2 s) while a
// block waits counts as hung; a worker whose process ended is seen at once
// through its handle. Both are final: blocks pass through dry from then on,
// without being sent.
//
// Everything the worker wrote is checked before our side uses it: the answer's
// number, the count of output points (past the capacity: the block is refused
// and passes through dry) and each point's offset. The audio thread never
// allocates, logs or waits beyond its bound.
#pragma once

#include "base/kernel_handle.h"
#include "vst3/remote/audio_block_layout.h"
#include "vst3/remote/handshake.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pendrel {

constexpr std::int64_t kAnswerSpinMicroseconds = 200;
constexpr std::int64_t kBlockSpinMicroseconds = 50;
constexpr std::int64_t kHungAfterMilliseconds = 2000;

// Half the block's duration at the sample rate, in us. A block of no samples
// (edits alone) has no duration: its caller, not the host's period, bounds it.
constexpr std::int64_t waitBoundMicroseconds(Steinberg::int32 numSamples, double sampleRate) {
    return numSamples > 0 && sampleRate > 0
               ? static_cast<std::int64_t>(500000.0 * numSamples / sampleRate)
               : 0;
}

// The kernel names of one area's section and its two events: what the worker
// is told on its command line to open them.
struct AreaNames {
    std::wstring section;
    std::wstring request; // set by us when the worker sleeps
    std::wstring answer;  // set by the worker when we sleep
};

// A mapped view of a section, unmapped with its holder.
class MappedView {
public:
    MappedView() = default;
    explicit MappedView(void* mapped) : base(static_cast<unsigned char*>(mapped)) {}
    ~MappedView();
    MappedView(MappedView&& other) noexcept : base(other.base) { other.base = nullptr; }
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    unsigned char* get() const { return base; }
    explicit operator bool() const { return base != nullptr; }

private:
    unsigned char* base = nullptr;
};

enum class PeerState {
    waiting, // no worker attached yet
    running,
    hung, // no answer for the hung bound while a block waited
    dead, // the worker's process ended
};

enum class BlockOutcome {
    processed, // answered in time, and the answer passed every check
    late,      // not answered within the bound: passed through dry
    refused,   // the answer failed a check: passed through dry
    lost,      // the worker's process ended while it had the block: passed through dry
    passed,    // not sent (no worker, hung, dead, more samples than the area holds): dry
};

// What the host hands over for one block. `inputs` and `outputs` hold as many
// channels as the shape says; they may be the same buffers. A null input
// channel is silence, a null output channel is not written.
struct HostBlock {
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    Steinberg::int32 numSamples = 0;
    const ParameterPoint* points = nullptr;
    Steinberg::int32 pointCount = 0;
    const Steinberg::Vst::Event* events = nullptr;
    Steinberg::int32 eventCount = 0;
    const Steinberg::Vst::ProcessContext* context = nullptr; // null: all zero
};

struct BlockAnswer {
    BlockOutcome outcome = BlockOutcome::passed;
    Steinberg::tresult result = Steinberg::kResultFalse; // the worker's, when processed
    // The worker's output points, checked; ours until the next block.
    const ParameterPoint* points = nullptr;
    Steinberg::int32 pointCount = 0;
    // How many of the host's points and events were used up (sent, or for
    // events dropped): the rest did not fit and stay the caller's.
    Steinberg::int32 pointsTaken = 0;
    Steinberg::int32 eventsTaken = 0;
    Steinberg::int32 eventsDropped = 0; // of those taken: kinds that hold a pointer
};

struct BlockCounts {
    std::uint64_t processed = 0;
    std::uint64_t late = 0;
    std::uint64_t refused = 0;
    std::uint64_t lost = 0;
    std::uint64_t passed = 0;
    std::uint64_t lateAnswers = 0; // answers seen after their block had passed dry
};

// Our side. Made, set up and attached on the window thread; blocks on the
// audio thread, one at a time; state() and counts() from any thread.
class AudioBlockHost {
public:
    struct Options {
        std::int64_t spinMicroseconds = kAnswerSpinMicroseconds;
        std::int64_t hungAfterMilliseconds = kHungAfterMilliseconds;
    };

    // Null when the limits are not allowed or the system makes no section,
    // event or timer.
    static std::unique_ptr<AudioBlockHost> create(const AreaLimits& limits, const Options& options);
    static std::unique_ptr<AudioBlockHost> create(const AreaLimits& limits) {
        return create(limits, Options{});
    }
    ~AudioBlockHost();
    AudioBlockHost(const AudioBlockHost&) = delete;
    AudioBlockHost& operator=(const AudioBlockHost&) = delete;

    const AreaNames& names() const { return areaNames; }
    const AreaLimits& limits() const { return areaLimits; }

    // The worker's process, whose end ends every wait (a handle of our own is
    // kept). Window thread, before the first block; false when the handle
    // cannot be taken.
    bool attachPeer(HANDLE process);

    // The channels a block has each way (the plug-in's buses, flattened): at
    // most the limits. Window thread, while no block runs.
    bool setShape(Steinberg::int32 inputChannels, Steinberg::int32 outputChannels);

    // One block, on the audio thread: sent, waited for at most
    // `waitMicroseconds`, and its outputs written, or passed through dry (each
    // output channel the input channel of its index, silence past the inputs).
    BlockAnswer runBlock(const HostBlock& block, std::int64_t waitMicroseconds);

    PeerState state() const { return peerState.load(std::memory_order_acquire); }
    BlockCounts counts() const;
    // The number the worker last raised, as it stands, unchecked: for tests and
    // diagnostics. Any thread.
    std::uint64_t peerAnswerNumber() const;
    // The number of the last block sent. Audio thread, or once blocks stopped.
    std::uint64_t lastSent() const { return blocks.sent; }

private:
    AudioBlockHost() = default;
    bool make(const AreaLimits& limits, const Options& options);
    void passDry(const HostBlock& block) const;
    void writeRequest(const HostBlock& block, BlockAnswer& answer);
    bool takeAnswer(const HostBlock& block, BlockAnswer& answer);
    void notice(std::uint64_t answered, std::int64_t now);
    bool hungAt(std::int64_t now) const;
    BlockAnswer unsent(const HostBlock& block);

    // ---- Made by create, read-only after.
    AreaLimits areaLimits{};
    AreaLayout layout{};
    AreaNames areaNames;
    Options settings{};
    TickClock clock;
    KernelHandle section;
    MappedView view;
    KernelHandle requestEvent;
    KernelHandle answerEvent;
    KernelHandle timer;
    SharedNumber* requestNumber = nullptr; // ours to raise
    SharedNumber* answerNumber = nullptr;  // the worker's: untrusted
    std::int64_t hungTicks = 0;

    // ---- Set up on the window thread while no block runs (before the first,
    // or under the owner's gate); read by blocks.
    KernelHandle peerProcess;
    Steinberg::int32 inputChannels = 0;
    Steinberg::int32 outputChannels = 0;

    // ---- The audio thread's, one block at a time.
    struct Blocks {
        std::uint64_t sent = 0;                   // the number of the last block sent
        std::uint64_t answered = 0;               // the last answer number seen that made sense
        std::int64_t unansweredSince = 0;         // ticks; 0: every block sent was answered
        std::vector<ParameterPoint> outputPoints; // the worker's, copied, then checked
    };
    Blocks blocks;

    // ---- Written by blocks, read by anyone.
    std::atomic<PeerState> peerState{PeerState::waiting};
    std::atomic<std::uint64_t> processedCount{0};
    std::atomic<std::uint64_t> lateCount{0};
    std::atomic<std::uint64_t> refusedCount{0};
    std::atomic<std::uint64_t> lostCount{0};
    std::atomic<std::uint64_t> passedCount{0};
    std::atomic<std::uint64_t> lateAnswerCount{0};
};

// What the worker's callback is handed: views into the shared section, valid
// until the block is answered.
struct PeerBlock {
    std::uint64_t number = 0;
    Steinberg::int32 numSamples = 0;
    Steinberg::int32 inputCount = 0;
    Steinberg::int32 outputCount = 0;
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    const ParameterPoint* points = nullptr;
    Steinberg::int32 pointCount = 0;
    const Steinberg::Vst::Event* events = nullptr;
    Steinberg::int32 eventCount = 0;
    const Steinberg::Vst::ProcessContext* context = nullptr; // the worker's own copy
    ParameterPoint* outputPoints = nullptr;
    Steinberg::int32 outputPointCapacity = 0;
};

// The worker's side, on the thread that runs its plug-in's blocks.
class AudioBlockPeer {
public:
    struct Options {
        std::int64_t spinMicroseconds = kBlockSpinMicroseconds;
    };
    // Null when the section or the events cannot be opened, or the section's
    // header does not describe an area that fits it.
    static std::unique_ptr<AudioBlockPeer> open(const AreaNames& names, const Options& options);
    static std::unique_ptr<AudioBlockPeer> open(const AreaNames& names) {
        return open(names, Options{});
    }
    AudioBlockPeer(const AudioBlockPeer&) = delete;
    AudioBlockPeer& operator=(const AudioBlockPeer&) = delete;

    const AreaLimits& limits() const { return areaLimits; }

    enum class Wait { block, timedOut, other };
    // Waits for a block newer than the last one answered, at most `timeoutMs`
    // (INFINITE for no bound), or until `other` (null, or our owner's process,
    // a stop event) is signalled. A request that does not fit the area is
    // answered at once with kInvalidArgument and not handed out.
    Wait waitForBlock(DWORD timeoutMs, HANDLE other);
    // The block waited for.
    const PeerBlock& block() const { return current; }
    // Answers the block: `outputPoints` of its output points (at most the
    // capacity; each offset inside the block, or our side refuses the answer)
    // are written, then the result, then the number.
    void answer(Steinberg::tresult result, Steinberg::int32 outputPoints);

    // One block through `process(const PeerBlock&, int32& outputPoints) ->
    // tresult`, answered: what waitForBlock gave.
    template <typename Process>
    Wait serveOne(const Process& process, DWORD timeoutMs, HANDLE other) {
        const Wait waited = waitForBlock(timeoutMs, other);
        if (waited == Wait::block) {
            Steinberg::int32 points = 0;
            const Steinberg::tresult result = process(current, points);
            answer(result, points);
        }
        return waited;
    }

private:
    AudioBlockPeer() = default;
    bool take(std::uint64_t number);

    AreaLimits areaLimits{};
    AreaLayout layout{};
    Options settings{};
    TickClock clock;
    KernelHandle section;
    MappedView view;
    KernelHandle requestEvent;
    KernelHandle answerEvent;
    SharedNumber* requestNumber = nullptr;
    SharedNumber* answerNumber = nullptr;
    std::uint64_t answered = 0;
    std::vector<const float*> inputChannels;
    std::vector<float*> outputChannels;
    Steinberg::Vst::ProcessContext context{};
    PeerBlock current;
};

} // namespace pendrel
