/*
 * Times 64-sample blocks through one effect while the calling thread, acting as the window thread,
 * is kept busy by another thread's restore or release. Both scenarios pump until the timed
 * effect's window thread has dispatched, then start a PacedBlocks worker and run the disturbing
 * call on a further thread. The worker alone fills the list of times, and figures() joins it
 * before reading them. The played effect is shut down after the PacedBlocks scope closes, because
 * the worker calls into it by reference.
 */
#include "window_thread_bench.h"

#include "effect/pendrel_plugin.h"
#include "effect_host.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include "effect_probe.h"

namespace bench {

namespace {

using pendrel::test::inside;

constexpr int kBlock = 64;
// 131,072 blocks of about 1.45 ms last some 190 s. Room for all of them is reserved up front, so
// no timed run is disturbed by the vector growing.
constexpr int kMostBlocks = 1 << 17;

// The tick's length is worked out once, on the first call. With a counter running at 10 MHz it is
// 100 ns, so a difference of 50 counts gives 5,000 ns.
double nowNs() {
    static const double tick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * tick;
}

// The caller owns the one reference returned, or gets null if init answers anything but 1. The
// host must outlive the effect.
pendrel::RAudioEffect* newEffect(QuietHost& host) {
    pendrel::RAudioEffect* effect = pendrel::PendrelPlugin::create();
    if (effect != nullptr &&
        effect->init(GetModuleHandleW(nullptr), 9980, static_cast<pendrel::RHost*>(&host)) != 1) {
        effect->release();
        effect = nullptr;
    }
    return effect;
}

// Pumps this thread's messages (the effect's window thread) until `done`.
template <class Done> void pumpUntil(Done done) {
    while (!done()) {
        pumpOnce();
        // A message ends the wait at once; otherwise it lasts 1 ms, since `done` may turn true
        // without any message, as the `restored` flag does.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// Blocks at the pace a 44.1 kHz host asks for them, on a thread of their own,
// timed one by one until told to stop.
class PacedBlocks {
public:
    explicit PacedBlocks(pendrel::RAudioEffect& played) : effect(played) {
        times.reserve(kMostBlocks);
        worker = std::thread([this] { run(); });
    }
    ~PacedBlocks() { stop(); }
    // Runs twice when figures() was called, the second time from the destructor; joinable() makes
    // that harmless.
    void stop() {
        stopping = true;
        if (worker.joinable()) {
            worker.join();
        }
    }
    BlockTimes figures(double spanMs) {
        stop();
        BlockTimes result;
        result.ok = !times.empty();
        result.blocks = static_cast<int>(times.size());
        result.spanMs = spanMs;
        if (!times.empty()) {
            result.longestNs = *std::max_element(times.begin(), times.end());
            std::vector<double> sorted = times;
            // Only the middle element has to be in place, so a full sort is not needed. With an
            // even count this is the upper middle: of 1, 2, 3, 4 it takes 3.
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            result.medianNs = sorted[sorted.size() / 2];
        }
        return result;
    }

private:
    void run() {
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            inL[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.05));
            inR[static_cast<size_t>(i)] = inL[static_cast<size_t>(i)];
        }
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        const double period = kBlock / 44100.0 * 1e9;
        for (double next = nowNs(); !stopping.load() && times.size() < kMostBlocks;) {
            const double t0 = nowNs();
            effect.processAudio(inputs, outputs, kBlock);
            times.push_back(nowNs() - t0);
            // The schedule moves by whole periods, not from the block's end, so lateness is caught
            // up: after a block of 4 ms, the two due at 1.45 and 2.90 ms run without a wait.
            next += period;
            while (nowNs() < next && !stopping.load()) {
                // Yields instead of sleeping, as a sleep is too coarse for a period of 1.45 ms.
                SwitchToThread();
            }
        }
    }

    pendrel::RAudioEffect& effect;
    std::vector<double> times; // the worker's until stopped
    std::atomic<bool> stopping{false};
    std::thread worker;
};

bool moduleMapped(const std::wstring& path) {
    // GetModuleHandleW adds no reference, so asking does not itself keep the module mapped.
    return GetModuleHandleW(path.c_str()) != nullptr;
}

} // namespace

BlockTimes blocksDuringLoaderRestore(const std::wstring& slow) {
    QuietHost host;
    pendrel::RAudioEffect* effect = newEffect(host);
    if (effect == nullptr) {
        return {};
    }
    effect->setBlockSize(kBlock);
    // This thread is the window thread: once it has run its loop, other
    // threads hand it their work.
    auto* record = static_cast<pendrel::PendrelPlugin*>(effect);
    pumpUntil([&] { return inside(*record).windowThread().hasDispatched(); });

    const std::vector<unsigned char> chunk = moduleChunk(slow);
    BlockTimes result;
    {
        PacedBlocks blocks(*effect);
        std::atomic<bool> restored{false};
        const double start = nowNs();
        std::thread loader([&] {
            effect->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
            restored = true;
        });
        // Pumps before the join: a join first would leave the work handed to this thread undone,
        // and the restore could wait on it for ever.
        pumpUntil([&] { return restored.load(); });
        loader.join();
        result = blocks.figures((nowNs() - start) / 1e6);
    }
    // Without a plug-in loaded, the times would be those of an empty effect and must not count.
    result.ok = result.ok && inside(*record).plugin() != nullptr;
    effect->shutdown();
    effect->release();
    pumpOnce();
    return result;
}

BlockTimes blocksDuringBlockedRelease(const std::wstring& released, const std::wstring& playing) {
    QuietHost host;
    pendrel::RAudioEffect* closing = newEffect(host);
    pendrel::RAudioEffect* other = newEffect(host);
    if (closing == nullptr || other == nullptr) {
        return {};
    }
    for (pendrel::RAudioEffect* effect : {closing, other}) {
        effect->setBlockSize(kBlock);
    }
    const std::vector<unsigned char> first = moduleChunk(released);
    const std::vector<unsigned char> second = moduleChunk(playing);
    closing->setStateChunk(first.data(), static_cast<int>(first.size()));
    other->setStateChunk(second.data(), static_cast<int>(second.size()));
    auto* record = static_cast<pendrel::PendrelPlugin*>(other);
    pumpUntil([&] { return inside(*record).windowThread().hasDispatched(); });
    // Checked before the release, since the module should be gone afterwards. Had it never been
    // mapped, the wait below would end at once and measure nothing.
    const bool loaded = moduleMapped(released) && inside(*record).plugin() != nullptr;

    BlockTimes result;
    {
        PacedBlocks blocks(*other);
        const double start = nowNs();
        std::thread closer([&] { closing->release(); });
        closer.join(); // the window thread waits without pumping
        // The two paths must name different modules, or the effect still playing would keep this
        // one mapped and the wait would not end.
        pumpUntil([&] { return !moduleMapped(released); });
        result = blocks.figures((nowNs() - start) / 1e6);
    }
    result.ok = result.ok && loaded;
    other->shutdown();
    other->release();
    pumpOnce();
    return result;
}

} // namespace bench
