// The floor of a block's trip to another process and back: a stereo block in
// a section of shared memory, nothing else (no counts, no points, no events,
// no checks), with the handshake of handshake.h. The peer copies input to
// output. What the block area adds on top is the difference to this.
#pragma once

#include "base/kernel_handle.h"
#include "vst3/remote/audio_block.h"
#include "vst3/remote/handshake.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

constexpr int kBareMostSamples = 1024;

struct BareShared {
    pendrel::SharedNumber request;
    pendrel::SharedNumber answer;
    alignas(64) std::int32_t numSamples;
    alignas(64) float input[2][kBareMostSamples];
    alignas(64) float output[2][kBareMostSamples];
};

// Our side.
class BareTrip {
public:
    // Null when the system makes no section or event.
    static std::unique_ptr<BareTrip> create(std::int64_t spinMicroseconds);
    const pendrel::AreaNames& names() const { return areaNames; }
    void attachPeer(HANDLE process) { peer = process; }
    // One block there and back; false when no answer came within `bound`.
    bool run(const float* const* in, float* const* out, int samples, std::int64_t bound);

private:
    BareTrip() = default;
    pendrel::AreaNames areaNames;
    pendrel::TickClock clock;
    pendrel::KernelHandle section;
    pendrel::MappedView view;
    pendrel::KernelHandle requestEvent;
    pendrel::KernelHandle answerEvent;
    pendrel::KernelHandle timer;
    BareShared* shared = nullptr;
    HANDLE peer = nullptr; // borrowed: the caller's process handle
    std::int64_t spin = 0;
    std::uint64_t sent = 0;
};

// The peer's side: serves blocks until `stop` is set; false when the area
// could not be opened.
bool serveBare(const pendrel::AreaNames& names, std::int64_t spinMicroseconds, HANDLE stop);

} // namespace bench
