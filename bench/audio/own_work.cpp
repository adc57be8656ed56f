#include "own_work.h"

#include "alloc_counter.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include "plugin_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace bench {

namespace {

constexpr int32 kMostSamples = 1024;

// A gate of its own, held for the whole run: processBlock is timed as the
// effect's audio entry calls it once it owns the gate. On a cache line of its
// own, so that no other thread's writes nearby slow the timed path.
struct alignas(64) HeldGate {
    pendrel::AudioGate gate;
    pendrel::GateTry owned{gate};
};
const pendrel::GateTry& heldGate() {
    static HeldGate held;
    return held.owned;
}

double nanosecondsPerTick() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1e9 / static_cast<double>(frequency.QuadPart);
}

double now() {
    static const double perTick = nanosecondsPerTick();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * perTick;
}

double quantile(std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return 0.0;
    }
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(below);
    return sorted[below] * (1.0 - part) + sorted[above] * part;
}

double median(std::vector<double> values) {
    return spreadOf(std::move(values)).median;
}

struct Channels {
    std::vector<float> inL = std::vector<float>(kMostSamples);
    std::vector<float> inR = std::vector<float>(kMostSamples);
    std::vector<float> outL = std::vector<float>(kMostSamples);
    std::vector<float> outR = std::vector<float>(kMostSamples);
    float* inputs[2];
    float* outputs[2];
    Channels() : inputs{inL.data(), inR.data()}, outputs{outL.data(), outR.data()} {
        for (int32 i = 0; i < kMostSamples; ++i) {
            inL[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.05));
            inR[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::cos(i * 0.031));
        }
    }
};

Channels& channels() {
    static Channels shared;
    return shared;
}

} // namespace

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {quantile(values, 0.5), quantile(values, 0.25), quantile(values, 0.75)};
}

std::vector<OwnWorkCell> OwnWork::blocks(LoadedPlugin& loaded, IAudioProcessor* processor,
                                         const std::vector<int32>& sizes) {
    DirectHost direct(processor);
    pendrel::VST3Plugin& plugin = loaded.record();
    Channels& io = channels();
    std::vector<OwnWorkCell> cells;
    const size_t samples = quick ? 5 : 301;
    for (int32 n : sizes) {
        // Long enough per timing that the timer's 100 ns steps stay well below 1 %.
        const int batch = std::max(64, 131072 / n);
        for (int i = 0; i < 64; ++i) { // the first blocks may allocate; caches warm up
            direct.block(io.inputs, io.outputs, n);
            plugin.processBlock(heldGate(), io.inputs, io.outputs, n);
            loaded.effectBlock(io.inputs, io.outputs, n);
        }
        std::vector<double> d(samples);
        std::vector<double> w(samples);
        std::vector<double> e(samples);
        std::vector<double> ownBlock(samples);
        std::vector<double> ownAudio(samples);
        const std::uint64_t before = allocationCount();
        for (size_t s = 0; s < samples; ++s) {
            // The order turns every sample, so no path always follows the same one.
            for (int step = 0; step < 3; ++step) {
                const int which = static_cast<int>((s + static_cast<size_t>(step)) % 3);
                const double t0 = now();
                if (which == 0) {
                    for (int b = 0; b < batch; ++b) {
                        direct.block(io.inputs, io.outputs, n);
                    }
                } else if (which == 1) {
                    for (int b = 0; b < batch; ++b) {
                        plugin.processBlock(heldGate(), io.inputs, io.outputs, n);
                    }
                } else {
                    for (int b = 0; b < batch; ++b) {
                        loaded.effectBlock(io.inputs, io.outputs, n);
                    }
                }
                (which == 0 ? d : which == 1 ? w : e)[s] = (now() - t0) / batch;
            }
            ownBlock[s] = w[s] - d[s];
            ownAudio[s] = e[s] - d[s];
        }
        OwnWorkCell cell;
        cell.allocations = allocationCount() - before;
        cell.samples = n;
        cell.direct = median(d);
        cell.block = spreadOf(ownBlock);
        cell.audio = spreadOf(ownAudio);
        cells.push_back(cell);
    }
    return cells;
}

OwnEditCell OwnWork::edits(LoadedPlugin& loaded, IAudioProcessor* processor, int count) {
    const int32 n = 64;
    DirectHost direct(processor);
    for (int id = 0; id < count; ++id) {
        int32 index = 0;
        if (IParamValueQueue* queue =
                direct.inputChanges().addParameterData(static_cast<ParamID>(id), index)) {
            int32 point = 0;
            queue->addPoint(0, (id % 7) / 7.0, point);
        }
    }
    pendrel::VST3Plugin& plugin = loaded.record();
    IComponentHandler& handler = pendrel::test::inside(plugin).hostContext();
    Channels& io = channels();
    auto edit = [&](int round) {
        for (int id = 0; id < count; ++id) {
            handler.performEdit(static_cast<ParamID>(id), ((round + id) % 7) / 7.0);
        }
    };
    auto block = [&] { loaded.effectBlock(io.inputs, io.outputs, n); };
    for (int r = 0; r < 16; ++r) { // the lists grow here, once
        edit(r);
        block();
        direct.block(io.inputs, io.outputs, n);
    }
    // Enough repetitions per timing that the timer's resolution does not matter.
    const int reps = std::max(64, 4096 / count);
    const size_t samples = quick ? 5 : 301;
    std::vector<double> d(samples);
    std::vector<double> own(samples);
    std::uint64_t allocations = 0;
    for (size_t s = 0; s < samples; ++s) {
        // Edits alone, edits each followed by a block, and the direct host:
        // in turning order.
        double editsOnly = 0;
        double editsAndBlock = 0;
        for (int step = 0; step < 3; ++step) {
            const int which = static_cast<int>((s + static_cast<size_t>(step)) % 3);
            const std::uint64_t a0 = allocationCount();
            const double t0 = now();
            if (which == 0) {
                for (int r = 0; r < reps; ++r) {
                    direct.block(io.inputs, io.outputs, n);
                }
                d[s] = (now() - t0) / reps;
            } else if (which == 1) {
                // Each round into an empty pending list, as after a block,
                // which the drop stands in for (a lock and a clear, as a
                // block's taking of them is).
                for (int r = 0; r < reps; ++r) {
                    edit(r);
                    plugin.dropPendingEdits();
                }
                editsOnly = (now() - t0) / reps;
            } else {
                for (int r = 0; r < reps; ++r) {
                    edit(r);
                    block();
                }
                editsAndBlock = (now() - t0) / reps;
            }
            allocations += allocationCount() - a0;
        }
        own[s] = editsAndBlock - editsOnly - d[s];
    }
    OwnEditCell cell;
    cell.edits = count;
    cell.direct = median(d);
    cell.audio = spreadOf(own);
    cell.allocations = allocations;
    return cell;
}

} // namespace bench
