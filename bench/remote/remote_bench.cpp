// An audio block's trip to a worker process and back: per block, stereo, at
// 64, 512 and 1024 samples, median, p99 and max in us.
//
//   pendrel_remote_bench.exe [--quick] [--blocks <n>]
//
// For each handshake measured (event only; a spin, then the event, with two
// spins on our side; a spin only, where neither side ever sleeps): the bare
// trip of bare_trip.h (the floor: the peer copies input to output), and the
// same block through the block area (audio_block.h) with a peer that does the
// same. The block area waits at most its real bound (half the block's
// duration) and counts the blocks that were late. Blocks come at a real-time
// host's pace (one block's duration at 48 kHz apart, at most 2 ms), so the
// peers sleep between them as a worker would, the two paths' blocks half a
// period apart; two rows run them back to back, as an offline render does. Also: what one event
// call costs (a wine-server trip under Wine), and the heap allocations of both sides' block paths,
// which must be 0. Figures only, nothing timed is judged; exit status 1 when
// a path allocated or a run failed.
//
// The peer is this program started again: --peer <bare|block> <spin us>
// <section> <request> <answer> <stop>. Its exit status is 0, or 100 + the
// allocations it made while serving (at most 100 more), or 2 when it could
// not open the area.
#include "alloc_counter.h"
#include "bare_trip.h"
#include "trip_support.h"
#include "vst3/remote/audio_block.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using bench::Figures;
using bench::figuresOf;
using pendrel::AreaNames;
using pendrel::AudioBlockHost;
using pendrel::AudioBlockPeer;
using pendrel::BlockOutcome;
using pendrel::HostBlock;
using pendrel::KernelHandle;
using pendrel::PeerBlock;
using pendrel::TickClock;

namespace {

constexpr double kRate = 48000.0;
// Longer than any gap between blocks, so neither side sleeps while blocks come;
// the peer still sleeps, and sees the stop, a second after the last.
constexpr std::int64_t kSpinForever = 1000000;
constexpr DWORD kPeerStartMs = 20000;

// ---- The peer.

int servePeer(int argc, wchar_t** argv) {
    bench::PeerArguments arguments;
    if (!bench::parsePeerArguments(argc, argv, arguments)) {
        return 2;
    }
    const std::wstring kind = argv[2];
    const std::int64_t spin = arguments.spinMicroseconds;
    const AreaNames& names = arguments.names;
    const KernelHandle& stop = arguments.stop;
    std::uint64_t allocations = 0;
    if (kind == L"bare") {
        const std::uint64_t before = bench::allocationCount();
        if (!bench::serveBare(names, spin, stop.get())) {
            return 2;
        }
        allocations = bench::allocationCount() - before;
    } else {
        AudioBlockPeer::Options options;
        options.spinMicroseconds = spin;
        std::unique_ptr<AudioBlockPeer> peer = AudioBlockPeer::open(names, options);
        if (!peer) {
            return 2;
        }
        const auto copy = [](const PeerBlock& block, Steinberg::int32& points) {
            const size_t bytes = sizeof(float) * static_cast<size_t>(block.numSamples);
            for (Steinberg::int32 c = 0; c < block.outputCount && c < block.inputCount; ++c) {
                std::memcpy(block.outputs[c], block.inputs[c], bytes);
            }
            points = 0;
            return Steinberg::kResultOk;
        };
        const std::uint64_t before = bench::allocationCount();
        while (peer->serveOne(copy, INFINITE, stop.get()) == AudioBlockPeer::Wait::block) {
        }
        allocations = bench::allocationCount() - before;
    }
    return allocations == 0 ? 0 : static_cast<int>(100 + std::min<std::uint64_t>(allocations, 100));
}

// ---- Our side.

struct Handshake {
    const char* label;
    std::int64_t ourSpin;
    std::int64_t peerSpin;
    bool paced;
};

struct Run {
    bool ok = false;
    Figures figures;
    int late = 0;
    std::uint64_t allocations = 0; // ours, on the block path
    int peerStatus = -1;
};

struct Channels {
    explicit Channels(int samples)
        : in(2, std::vector<float>(static_cast<size_t>(samples))),
          out(2, std::vector<float>(static_cast<size_t>(samples))) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < samples; ++i) {
                in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    static_cast<float>((i * 7 + c * 3) % 101) / 101.0f;
            }
            inputs[c] = in[static_cast<size_t>(c)].data();
            outputs[c] = out[static_cast<size_t>(c)].data();
        }
    }
    bool copied() const { return in == out; }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    const float* inputs[2];
    float* outputs[2];
};

std::int64_t periodOf(int samples, const TickClock& clock) {
    const std::int64_t duration = static_cast<std::int64_t>(1e6 * samples / kRate);
    return clock.fromMicroseconds(std::min<std::int64_t>(duration, 2000));
}

struct Pair {
    Run bare;
    Run block;
};

// The two paths side by side, each with a peer of its own, block for block in
// the same periods (taking turns at going first), so that what the machine
// does meanwhile falls on both alike.
Pair pairedRun(const Handshake& shake, int samples, int blocks) {
    Pair pair;
    std::unique_ptr<bench::BareTrip> trip = bench::BareTrip::create(shake.ourSpin);
    AudioBlockHost::Options options;
    options.spinMicroseconds = shake.ourSpin;
    std::unique_ptr<AudioBlockHost> host =
        AudioBlockHost::create(pendrel::AreaLimits{2, 1024, 64, 64}, options);
    if (!trip || !host || !host->setShape(2, 2)) {
        return pair;
    }
    bench::PeerProcess barePeer(L"bare", shake.peerSpin, trip->names());
    bench::PeerProcess blockPeer(L"block", shake.peerSpin, host->names());
    if (barePeer.handle() == nullptr || blockPeer.handle() == nullptr ||
        !host->attachPeer(blockPeer.handle())) {
        return pair;
    }
    trip->attachPeer(barePeer.handle());
    Channels bareChannels(samples);
    Channels blockChannels(samples);
    HostBlock block;
    block.inputs = blockChannels.inputs;
    block.outputs = blockChannels.outputs;
    block.numSamples = samples;
    // The first block of each waits for its peer to come up.
    if (!trip->run(bareChannels.inputs, bareChannels.outputs, samples, 1000LL * kPeerStartMs) ||
        host->runBlock(block, 1000LL * kPeerStartMs).outcome != BlockOutcome::processed) {
        return pair;
    }
    const TickClock clock;
    bench::Pace pace(clock);
    const std::int64_t period = periodOf(samples, clock);
    const std::int64_t bound = pendrel::waitBoundMicroseconds(samples, kRate);
    std::vector<double> bareTimes;
    std::vector<double> blockTimes;
    bareTimes.reserve(static_cast<size_t>(blocks));
    blockTimes.reserve(static_cast<size_t>(blocks));
    const auto runBare = [&] {
        const std::int64_t start = clock.now();
        const bool answered =
            trip->run(bareChannels.inputs, bareChannels.outputs, samples, 2000000);
        bareTimes.push_back(clock.microsecondsOf(clock.now() - start));
        pair.bare.late += answered ? 0 : 1;
    };
    const auto runBlock = [&] {
        const std::int64_t start = clock.now();
        const std::uint64_t before = bench::allocationCount();
        const BlockOutcome outcome = host->runBlock(block, bound).outcome;
        pair.block.allocations += bench::allocationCount() - before;
        blockTimes.push_back(clock.microsecondsOf(clock.now() - start));
        pair.block.late += outcome == BlockOutcome::processed ? 0 : 1;
    };
    for (int b = 0; b < blocks; ++b) {
        const std::int64_t start = clock.now();
        const auto rest = [&](std::int64_t part) {
            if (shake.paced) {
                pace.until(start + part);
            }
        };
        if (b % 2 == 0) {
            runBare();
            rest(period / 2);
            runBlock();
        } else {
            runBlock();
            rest(period / 2);
            runBare();
        }
        rest(period);
    }
    pair.bare.figures = figuresOf(std::move(bareTimes));
    pair.block.figures = figuresOf(std::move(blockTimes));
    pair.bare.peerStatus = barePeer.finish();
    pair.block.peerStatus = blockPeer.finish();
    pair.bare.ok = bareChannels.copied() && pair.bare.peerStatus == 0;
    pair.block.ok = blockChannels.copied() && pair.block.peerStatus == 0 &&
                    host->state() == pendrel::PeerState::running;
    return pair;
}

// One event call that wakes nobody: under Wine one round trip to the wine
// server, on Windows one system call.
Figures eventCall(int calls) {
    KernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const TickClock clock;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const std::int64_t start = clock.now();
        SetEvent(event.get());
        times.push_back(clock.microsecondsOf(clock.now() - start));
    }
    return figuresOf(std::move(times));
}

void print(const char* path, const Run& run, int blocks) {
    if (!run.ok && run.figures.median == 0) {
        std::printf("  %-6s did not run (peer status %d)\n", path, run.peerStatus);
        return;
    }
    std::printf("  %-6s %9.1f %9.1f %9.1f   late %d of %d%s\n", path, run.figures.median,
                run.figures.p99, run.figures.longest, run.late, blocks,
                run.ok ? "" : "   (FAILED: output wrong or peer status not 0)");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"--peer") == 0) {
        return servePeer(argc, argv);
    }
    bool quick = false;
    int blocks = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0) {
            quick = true;
        } else if (std::wcscmp(argv[i], L"--blocks") == 0 && i + 1 < argc) {
            blocks = std::max(1, static_cast<int>(std::wcstol(argv[++i], nullptr, 10)));
        } else {
            std::fprintf(stderr, "usage: pendrel_remote_bench [--quick] [--blocks <n>]\n");
            return 2;
        }
    }
    if (blocks == 0) {
        blocks = quick ? 20 : 1000;
    }
    if (!bench::allocationCountingWorks()) {
        std::fprintf(stderr, "allocation counting does not work in this build\n");
        return 1;
    }

    const Figures event = eventCall(quick ? 50 : 2000);
    std::printf("one event call that wakes nobody (SetEvent): median %.1f us, p99 %.1f, max %.1f\n",
                event.median, event.p99, event.longest);
    std::printf("\nstereo blocks to a peer process and back, copied there; per block in us\n");
    std::printf("(bare: the floor, shared memory and the handshake alone; block: the block "
                "area, bound half the block)\n");

    const Handshake shakes[] = {
        {"event only: no spin on either side", 0, 0, true},
        {"spin 50 us on our side, 50 us the peer's, then the event", 50, 50, true},
        {"chosen: spin 200 us ours, 50 us the peer's, then the event",
         pendrel::kAnswerSpinMicroseconds, pendrel::kBlockSpinMicroseconds, true},
        {"spin only: neither side sleeps (a core each, for the floor of the hardware)",
         kSpinForever, kSpinForever, true},
        {"event only, blocks back to back (an offline render)", 0, 0, false},
        {"chosen, blocks back to back (an offline render)", pendrel::kAnswerSpinMicroseconds,
         pendrel::kBlockSpinMicroseconds, false},
    };
    const int sizes[] = {64, 512, 1024};
    bool allRan = true;
    std::uint64_t ourAllocations = 0;
    int worstPeer = 0;
    for (const Handshake& shake : shakes) {
        std::printf("\n%s%s\n", shake.label, shake.paced ? ", paced as in real time" : "");
        std::printf("  %-6s %9s %9s %9s\n", "", "median", "p99", "max");
        for (int samples : sizes) {
            std::printf(" %d samples (%.0f us at 48 kHz, bound %lld us)\n", samples,
                        1e6 * samples / kRate,
                        static_cast<long long>(pendrel::waitBoundMicroseconds(samples, kRate)));
            const Pair pair = pairedRun(shake, samples, blocks);
            const Run& bare = pair.bare;
            const Run& block = pair.block;
            print("bare", bare, blocks);
            print("block", block, blocks);
            if (bare.figures.median > 0) {
                std::printf("  block / bare: median %.2fx, p99 %.2fx\n",
                            block.figures.median / bare.figures.median,
                            block.figures.p99 / bare.figures.p99);
            }
            allRan = allRan && bare.ok && block.ok;
            ourAllocations += block.allocations;
            worstPeer = std::max({worstPeer, bare.peerStatus, block.peerStatus});
        }
    }
    std::printf("\nheap allocations on the block path: ours %llu, the peers' %s\n",
                static_cast<unsigned long long>(ourAllocations),
                worstPeer == 0 ? "0" : "some (see the peer status above)");
    return allRan && ourAllocations == 0 ? 0 : 1;
}
