// Our own work per block: what a block through Pendrel costs beyond a direct
// host that hands the same processor the same lists in a ProcessData built once
// (bench_host.h, DirectHost). The paths run interleaved, sample by sample, and
// each figure is the median of the paired differences with its quartiles.
#pragma once

#include "bench_host.h"

#include <cstdint>
#include <vector>

namespace bench {

class ShippedEffect;

struct Spread {
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};
Spread spreadOf(std::vector<double> values);

struct OwnWorkCell {
    Steinberg::int32 samples = 0;
    double direct = 0;             // ns per block, the direct host (median)
    Spread block;                  // processBlock minus the direct host
    Spread audio;                  // the effect's processAudio minus the direct host
    std::uint64_t allocations = 0; // on the audio path while timed
};

struct OwnEditCell {
    int edits = 0;
    double direct = 0;             // ns per block, the direct host handing the same edits
    Spread audio;                  // processAudio carrying them, minus the direct host
    std::uint64_t allocations = 0; // on the audio path (and performEdit) while timed
};

class OwnWork {
public:
    explicit OwnWork(bool quickRun) : quick(quickRun) {}

    // Blocks of each size through `loaded` and a direct host calling
    // `processor` (the same plug-in's), with the same channels.
    std::vector<OwnWorkCell> blocks(LoadedPlugin& loaded,
                                    Steinberg::Vst::IAudioProcessor* processor,
                                    const std::vector<Steinberg::int32>& sizes);
    // Blocks of 64 samples carrying `count` edits (ids 0 to count-1, made
    // through the plug-in's host context before each block) against a direct
    // host handing a list of the same edits.
    OwnEditCell edits(LoadedPlugin& loaded, Steinberg::Vst::IAudioProcessor* processor, int count);
    // Blocks through the shipped library's effect against a direct host
    // calling `processor`, another instance of the plug-in the effect runs.
    Spread shipped(ShippedEffect& effect, Steinberg::Vst::IAudioProcessor* processor,
                   Steinberg::int32 samples);

private:
    bool quick;
};

} // namespace bench
