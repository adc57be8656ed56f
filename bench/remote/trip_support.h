// What the block-trip benchmarks share: figures of a run of timings, the
// pace of a real-time host, and a peer process (the benchmark program started
// again with --peer) that serves one block area.
#pragma once

#include "base/kernel_handle.h"
#include "vst3/remote/audio_block.h"
#include "vst3/remote/handshake.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace bench {

struct Figures {
    double median = 0;
    double p99 = 0;
    double longest = 0;
};

Figures figuresOf(std::vector<double> values);

// This program started again as `--peer <kind> <spin us> <section> <request>
// <answer> <stop>`, in a job that ends it with us.
class PeerProcess {
public:
    PeerProcess(const wchar_t* kind, std::int64_t spinMicroseconds,
                const pendrel::AreaNames& names);
    ~PeerProcess(); // terminates a peer still running
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    HANDLE handle() const { return process.get(); }
    // Stops it; its exit status, or -1 when it did not end.
    int finish();

private:
    pendrel::KernelHandle stop;
    pendrel::KernelHandle job;
    pendrel::KernelHandle process;
};

// The peer's arguments after `--peer <kind>`, as PeerProcess passes them.
struct PeerArguments {
    std::int64_t spinMicroseconds = 0;
    pendrel::AreaNames names;
    pendrel::KernelHandle stop;
};
// False when they are missing or the stop event cannot be opened.
bool parsePeerArguments(int argc, wchar_t** argv, PeerArguments& parsed);

// Waits out the rest of a period, as a host's audio thread sleeps between its
// callbacks: on a deadline timer, finer than a plain wait's milliseconds.
class Pace {
public:
    explicit Pace(const pendrel::TickClock& c) : clock(c), timer(pendrel::makeDeadlineTimer()) {}
    void until(std::int64_t when);

private:
    const pendrel::TickClock& clock;
    pendrel::KernelHandle timer;
};

} // namespace bench
