#include "own_work.h"

#include "alloc_counter.h"
#include "shipped_effect.h"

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

template <class Path> void runBatch(Path& path, int batch) {
    for (int b = 0; b < batch; ++b) {
        path();
    }
}

// What interleave measured: ns per call of each path, [path][sample], and the
// heap allocations made while timed.
struct Timings {
    std::vector<std::vector<double>> perCall;
    std::uint64_t allocations = 0;
};

// Each path a few times first (the first calls may allocate, caches warm up),
// then `samples` timings of `batch` calls of each, the order turning every
// sample so that no path always follows the same one.
template <class... Paths> Timings interleave(size_t samples, int batch, Paths... paths) {
    constexpr size_t count = sizeof...(Paths);
    for (int i = 0; i < 64; ++i) {
        (paths(), ...);
    }
    Timings timings;
    timings.perCall.assign(count, std::vector<double>(samples));
    const std::uint64_t before = allocationCount();
    for (size_t s = 0; s < samples; ++s) {
        for (size_t step = 0; step < count; ++step) {
            const size_t which = (s + step) % count;
            size_t index = 0;
            const double t0 = now();
            ((index++ == which ? runBatch(paths, batch) : void()), ...);
            timings.perCall[which][s] = (now() - t0) / batch;
        }
    }
    timings.allocations = allocationCount() - before;
    return timings;
}

std::vector<double> minus(const std::vector<double>& from, const std::vector<double>& taken) {
    std::vector<double> difference(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        difference[i] = from[i] - taken[i];
    }
    return difference;
}

// Long enough per timing that the timer's 100 ns steps stay well below 1 %.
int batchFor(int32 samples) {
    return std::max(64, 131072 / samples);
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
    for (int32 n : sizes) {
        const Timings t = interleave(
            quick ? 5 : 301, batchFor(n), [&] { direct.block(io.inputs, io.outputs, n); },
            [&] { plugin.processBlock(heldGate(), io.inputs, io.outputs, n); },
            [&] { loaded.effectBlock(io.inputs, io.outputs, n); });
        OwnWorkCell cell;
        cell.allocations = t.allocations;
        cell.samples = n;
        cell.direct = median(t.perCall[0]);
        cell.block = spreadOf(minus(t.perCall[1], t.perCall[0]));
        cell.audio = spreadOf(minus(t.perCall[2], t.perCall[0]));
        cells.push_back(cell);
    }
    return cells;
}

Spread OwnWork::shipped(ShippedEffect& effect, IAudioProcessor* processor, int32 samples) {
    DirectHost direct(processor);
    Channels& io = channels();
    const Timings t = interleave(
        quick ? 5 : 301, batchFor(samples), [&] { direct.block(io.inputs, io.outputs, samples); },
        [&] { effect.block(io.inputs, io.outputs, samples); });
    return spreadOf(minus(t.perCall[1], t.perCall[0]));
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
    // Enough repetitions per timing that the timer's resolution does not
    // matter. Edits alone (each round into an empty pending list, as after a
    // block, which the drop stands in for: a lock and a clear, as a block's
    // taking of them is), edits each followed by a block, and the direct host.
    int round = 0;
    const Timings t = interleave(
        quick ? 5 : 301, std::max(64, 4096 / count),
        [&] { direct.block(io.inputs, io.outputs, n); },
        [&] {
            edit(round++);
            plugin.dropPendingEdits();
        },
        [&] {
            edit(round++);
            block();
        });
    const std::vector<double> own = minus(minus(t.perCall[2], t.perCall[1]), t.perCall[0]);
    OwnEditCell cell;
    cell.edits = count;
    cell.direct = median(t.perCall[0]);
    cell.audio = spreadOf(own);
    cell.allocations = t.allocations;
    return cell;
}

} // namespace bench
