// The audio path's cost: processBlock through VST3Plugin and the effect's own
// processAudio against a minimal host calling the same plug-in directly, the
// cost of edits between blocks, the longest block while another thread loads a
// slow plug-in, and the heap allocations made on the audio path once the first
// block has run.
//
//   pendrel_audio_bench.exe [--quick] [--own-work-only] [--rounds <n>] [--gain <module>]
//                           [--biquad <module>] [--output-changes <module>] [--slow <module>]
//
// "our own work" first: processBlock and processAudio minus a direct host that
// hands the same lists in a ProcessData built once, for the gain, biquad and
// null plug-ins, for the gain plug-in with the host's thread already in
// flush-to-zero, for the gain plug-in through the shipped Pendrel.ae beside this
// program (loaded as a host loads it), and for blocks carrying edits, in <n>
// rounds (3 by default); --own-work-only stops after it.
//
// The bus-layout, event-list, failing-process and meter fixtures are run for
// their allocation count only (a minimal host cannot feed their buses).
//
// Modules default to the fixture plug-ins next to this program (the gain
// plug-in is the fixture "normal": gain and tone, no filter in the path). Exit status 0
// only when every plug-in loaded and the audio path allocated nothing after
// its first block; the timings are printed, never judged here.
#include "alloc_counter.h"
#include "base/process_barrier.h"
#include "bench_host.h"
#include "null_processor.h"
#include "own_work.h"
#include "shipped_effect.h"
#include "vst3/plugin_calls.h"
#include "vst3/process/denormals.h"
#include "window_thread_bench.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "effect_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using bench::LoadedPlugin;
using bench::MinimalHost;
using pendrel::VST3Plugin;

namespace {

using pendrel::test::inside;

constexpr int32 kMaxBlock = 1024;
const int32 kSizes[] = {32, 64, 512, 1024};

// The audio gate a block owns, held for the whole run: the benchmark's blocks
// call the record directly, as the effect's audio entry does once it owns it.
const pendrel::GateTry& heldGate() {
    static pendrel::AudioGate gate;
    static const pendrel::GateTry owned(gate);
    return owned;
}

struct Options {
    bool quick = false;
    bool ownWorkOnly = false;
    int rounds = 0;       // 0: 3, or 1 in a quick run
    std::wstring library; // the shipped Pendrel.ae
    std::wstring gain;
    std::wstring biquad;
    std::wstring outputChanges;
    std::wstring slow; // its initialize takes long
};

std::wstring besideProgram(const wchar_t* relative) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    const size_t slash = dir.find_last_of(L"\\/");
    dir.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return dir + relative;
}

bool parse(int argc, wchar_t** argv, Options& options) {
    options.library = besideProgram(L"Pendrel.ae");
    options.gain = besideProgram(L"fixtures\\normal.vst3");
    options.biquad = besideProgram(L"fixtures\\biquad.vst3");
    options.outputChanges = besideProgram(L"fixtures\\output_changes.vst3");
    options.slow = besideProgram(L"fixtures\\slow_initialize.vst3");
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--quick") {
            options.quick = true;
        } else if (arg == L"--own-work-only") {
            options.ownWorkOnly = true;
        } else if (i + 1 < argc && arg == L"--rounds") {
            options.rounds = std::max(1, _wtoi(argv[++i]));
        } else if (i + 1 < argc && arg == L"--gain") {
            options.gain = argv[++i];
        } else if (i + 1 < argc && arg == L"--biquad") {
            options.biquad = argv[++i];
        } else if (i + 1 < argc && arg == L"--output-changes") {
            options.outputChanges = argv[++i];
        } else if (i + 1 < argc && arg == L"--slow") {
            options.slow = argv[++i];
        } else {
            std::fwprintf(stderr, L"unknown argument: %ls\n", argv[i]);
            return false;
        }
    }
    return true;
}

class Clock {
public:
    Clock() {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        nsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
    }
    double now() const {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return static_cast<double>(count.QuadPart) * nsPerTick;
    }

private:
    double nsPerTick = 1.0;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid),
                     values.end());
    return values[mid];
}

// One set of channels shared by every path, so all of them touch the same memory.
struct Buffers {
    std::vector<float> inL = std::vector<float>(kMaxBlock);
    std::vector<float> inR = std::vector<float>(kMaxBlock);
    std::vector<float> outL = std::vector<float>(kMaxBlock);
    std::vector<float> outR = std::vector<float>(kMaxBlock);
    float* inputs[2];
    float* outputs[2];
    Buffers() : inputs{inL.data(), inR.data()}, outputs{outL.data(), outR.data()} {
        for (int32 i = 0; i < kMaxBlock; ++i) {
            inL[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.05));
            inR[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::cos(i * 0.031));
        }
    }
};

// Allocations seen on the audio path after the first block, by scenario.
struct AllocationLedger {
    struct Entry {
        std::string scenario;
        std::uint64_t count;
    };
    std::vector<Entry> entries;
    std::uint64_t total() const {
        std::uint64_t sum = 0;
        for (const Entry& e : entries) {
            sum += e.count;
        }
        return sum;
    }
};

struct Row {
    int32 samples;
    double direct;  // ns per block, minimal host
    double wrapped; // ns per block, processBlock
    double effect;  // ns per block, the effect's processAudio
};

class Bench {
public:
    explicit Bench(const Options& given) : options(given) {}

    // The three paths interleaved, same plug-in, same buffers.
    std::vector<Row> compare(const char* label, LoadedPlugin& loaded) {
        MinimalHost direct(inside(loaded.record()).processor().get());
        VST3Plugin& plugin = loaded.record();
        std::vector<Row> rows;
        {
            // Informational: queues for the controller's parameters are set
            // aside at load, so even the first block should need none.
            const std::uint64_t first = bench::allocationCount();
            plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, kSizes[0]);
            firstBlockAllocations.push_back({label, bench::allocationCount() - first});
        }
        const int samplesPerPoint = options.quick ? 5 : 401;
        for (int32 n : kSizes) {
            // Long enough per timing that the timer's 100 ns steps stay well below 1 %.
            const int batch = std::max(32, 65536 / n);
            for (int i = 0; i < 16; ++i) { // the first blocks may allocate
                direct.block(buffers.inputs, buffers.outputs, n);
                plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, n);
                loaded.effectBlock(buffers.inputs, buffers.outputs, n);
            }
            std::vector<double> d(static_cast<size_t>(samplesPerPoint));
            std::vector<double> w(d.size());
            std::vector<double> e(d.size());
            const std::uint64_t before = bench::allocationCount();
            for (size_t s = 0; s < d.size(); ++s) {
                // Alternate the order so neither path always runs on a warm cache.
                const bool flip = (s & 1) != 0;
                for (int path = 0; path < 3; ++path) {
                    const int which = flip ? 2 - path : path;
                    const double t0 = clock.now();
                    for (int b = 0; b < batch; ++b) {
                        if (which == 0) {
                            direct.block(buffers.inputs, buffers.outputs, n);
                        } else if (which == 1) {
                            plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, n);
                        } else {
                            loaded.effectBlock(buffers.inputs, buffers.outputs, n);
                        }
                    }
                    const double per = (clock.now() - t0) / batch;
                    (which == 0 ? d : which == 1 ? w : e)[s] = per;
                }
            }
            const std::uint64_t seen = bench::allocationCount() - before; // before the label
            ledger.entries.push_back(
                {std::string(label) + ", " + std::to_string(n) + " samples", seen});
            rows.push_back({n, median(d), median(w), median(e)});
        }
        return rows;
    }

    // Plug-ins whose buses a minimal host cannot feed (mono, side-chain, no
    // input, events): the audio path through processBlock and the effect,
    // counted for allocations only.
    void allocationsOnly(const char* label, LoadedPlugin& loaded) {
        VST3Plugin& plugin = loaded.record();
        for (int32 n : kSizes) {
            for (int i = 0; i < 16; ++i) {
                plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, n);
                loaded.effectBlock(buffers.inputs, buffers.outputs, n);
            }
            const std::uint64_t before = bench::allocationCount();
            const int rounds = options.quick ? 8 : 256;
            for (int i = 0; i < rounds; ++i) {
                plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, n);
                loaded.effectBlock(buffers.inputs, buffers.outputs, n);
                // The window thread's meter hand-over runs between blocks.
                plugin.publishOutputValues();
            }
            const std::uint64_t seen = bench::allocationCount() - before; // before the label
            ledger.entries.push_back(
                {std::string(label) + ", " + std::to_string(n) + " samples", seen});
        }
    }

    // `count` distinct parameters edited (through the host context, as the
    // plug-in's editor does) between two blocks of 64 samples.
    struct EditRow {
        int count;
        double perEdit;  // ns, performEdit
        double perBlock; // ns, the processBlock that carries them
        double blockWithout;
    };
    EditRow edits(LoadedPlugin& loaded, int count) {
        VST3Plugin& plugin = loaded.record();
        IComponentHandler& handler = inside(plugin).hostContext();
        const int32 n = 64;
        // Enough repetitions per timing that the timer's resolution does not matter.
        const int reps = std::max(1, 512 / count);
        const int samples = options.quick ? 5 : (count >= 1000 ? 101 : 401);
        auto round = [&](int r) {
            for (int id = 0; id < count; ++id) {
                handler.performEdit(static_cast<ParamID>(id), ((r + id) % 7) / 7.0);
            }
        };
        auto block = [&] { plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, n); };
        // The lists grow here, once; counted to show the ledger sees our code.
        const std::uint64_t growing = bench::allocationCount();
        for (int r = 0; r < 3; ++r) {
            round(r);
            block();
        }
        growthAllocations.push_back({count, bench::allocationCount() - growing});
        std::vector<double> editOnly(static_cast<size_t>(samples));
        std::vector<double> editAndBlock(editOnly.size());
        std::vector<double> blockOnly(editOnly.size());
        std::uint64_t audio = 0;
        std::uint64_t editor = 0;
        for (size_t s = 0; s < editOnly.size(); ++s) {
            // Edits alone: the same ids again, so each round searches as far as
            // the first did; one untimed block drains them.
            std::uint64_t a0 = bench::allocationCount();
            double t0 = clock.now();
            for (int r = 0; r < reps; ++r) {
                round(r);
            }
            editOnly[s] = clock.now() - t0;
            editor += bench::allocationCount() - a0;
            block();

            t0 = clock.now();
            for (int r = 0; r < reps; ++r) {
                round(r);
                block();
            }
            editAndBlock[s] = clock.now() - t0;

            a0 = bench::allocationCount();
            t0 = clock.now();
            for (int r = 0; r < reps; ++r) {
                block();
            }
            blockOnly[s] = clock.now() - t0;
            audio += bench::allocationCount() - a0;
        }
        // The edit-and-block runs allocate nothing on either side once the
        // lists have grown; counted with the audio path to be strict.
        const std::uint64_t before = bench::allocationCount();
        for (int r = 0; r < reps; ++r) {
            round(r);
            block();
        }
        audio += bench::allocationCount() - before;
        const std::string label = std::to_string(count) + " edits per block";
        ledger.entries.push_back({label, audio});
        editorAllocations += editor;
        const double edits = median(editOnly) / reps;
        return {count, edits / count, median(editAndBlock) / reps - edits,
                median(blockOnly) / reps};
    }

    const Options& options;
    Clock clock;
    Buffers buffers;
    AllocationLedger ledger;
    std::uint64_t editorAllocations = 0;
    std::vector<std::pair<int, std::uint64_t>> growthAllocations; // (edits, count)
    std::vector<std::pair<std::string, std::uint64_t>> firstBlockAllocations;

    // The one lock-related step processBlock adds: trying and leaving a free
    // critical section, as the drain of the pending edits does.
    double tryLockPair() {
        CRITICAL_SECTION section;
        InitializeCriticalSection(&section);
        std::vector<double> per(static_cast<size_t>(options.quick ? 5 : 201));
        const int batch = 4096;
        for (double& p : per) {
            const double t0 = clock.now();
            for (int i = 0; i < batch; ++i) {
                if (TryEnterCriticalSection(&section)) {
                    LeaveCriticalSection(&section);
                }
            }
            p = (clock.now() - t0) / batch;
        }
        DeleteCriticalSection(&section);
        return median(per);
    }
};

void printRows(const char* title, const std::vector<Row>& rows) {
    std::printf("\n%s\n", title);
    std::printf("  %7s  %12s  %14s  %7s  %12s  %14s  %7s  %12s\n", "samples", "direct [ns]",
                "processBlock", "ratio", "overhead[ns]", "processAudio", "ratio", "overhead[ns]");
    for (const Row& r : rows) {
        std::printf("  %7d  %12.1f  %14.1f  %7.3f  %12.1f  %14.1f  %7.3f  %12.1f\n", r.samples,
                    r.direct, r.wrapped, r.wrapped / r.direct, r.wrapped - r.direct, r.effect,
                    r.effect / r.direct, r.effect - r.direct);
    }
}

void printTargets(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        const double limit = r.samples == 64 ? 1.05 : r.samples == 512 ? 1.01 : 0.0;
        if (limit > 0.0) {
            const double block = r.wrapped / r.direct;
            const double effect = r.effect / r.direct;
            std::printf(
                "  target at %d samples: processBlock %.3f, processAudio %.3f <= %.2f: %s\n",
                r.samples, block, effect, limit,
                block <= limit && effect <= limit ? "met" : "NOT met");
        }
    }
}

// Our own work per block, free of any plug-in's: a processor that does
// nothing, through VST3Plugin::processBlock and through the minimal host.
struct OwnWork {
    double direct = 0;
    double wrapped = 0;
};

OwnWork ownWorkPerBlock(int32 samples, bool quick) {
    bench::NullProcessor nothing;
    VST3Plugin plugin;
    inside(plugin).useProcessor(&nothing);
    plugin.setupProcessing(kMaxBlock, 44100.f);
    MinimalHost direct(&nothing);
    Buffers buffers;
    Clock clock;
    std::vector<double> d(quick ? 5 : 401);
    std::vector<double> w(d.size());
    const int batch = 4096;
    for (size_t s = 0; s < d.size(); ++s) {
        double t0 = clock.now();
        for (int b = 0; b < batch; ++b) {
            direct.block(buffers.inputs, buffers.outputs, samples);
        }
        d[s] = (clock.now() - t0) / batch;
        t0 = clock.now();
        for (int b = 0; b < batch; ++b) {
            plugin.processBlock(heldGate(), buffers.inputs, buffers.outputs, samples);
        }
        w[s] = (clock.now() - t0) / batch;
    }
    inside(plugin).useProcessor(nullptr); // lent: the record must not release it
    return {median(d), median(w)};
}

// One process call of the processor that does nothing, made directly and
// through the plug-in calls' guard, interleaved: what the guard adds per block.
OwnWork guardPerCall(bool quick) {
    bench::NullProcessor nothing;
    IAudioProcessor* volatile processor = &nothing; // a call through the table, as to a plug-in
    ProcessData data{};
    pendrel::PluginCalls calls;
    Clock clock;
    std::vector<double> d(quick ? 5 : 401);
    std::vector<double> g(d.size());
    const int batch = 4096;
    for (size_t s = 0; s < d.size(); ++s) {
        double t0 = clock.now();
        for (int b = 0; b < batch; ++b) {
            IAudioProcessor* target = processor;
            (void)target->process(data);
        }
        d[s] = (clock.now() - t0) / batch;
        t0 = clock.now();
        for (int b = 0; b < batch; ++b) {
            IAudioProcessor* target = processor;
            (void)calls.process(target, data); // as a block calls it
        }
        g[s] = (clock.now() - t0) / batch;
    }
    return {median(d), median(g)};
}

// The longest processAudio (64 samples) while another thread replaces the
// loaded plug-in with one whose initialize takes long.
struct LoadWait {
    double longestNs = 0;
    double medianNs = 0;
    double loadMs = 0;
    int blocks = 0;
    bool ok = false;
};

LoadWait blocksDuringLoad(const std::wstring& current, const std::wstring& slow) {
    LoadWait result;
    pendrel::RAudioEffect* face = pendrel::PendrelPlugin::create();
    if (face == nullptr) {
        return result;
    }
    auto* effect = static_cast<pendrel::PendrelPlugin*>(face);
    auto name = [&](const std::wstring& path) {
        std::fill(std::begin(inside(*effect).modulePath()), std::end(inside(*effect).modulePath()),
                  L'\0');
        std::copy_n(path.c_str(), std::min<size_t>(path.size(), pendrel::kModulePathUnits - 1),
                    inside(*effect).modulePath());
    };
    face->setBlockSize(64);
    name(current);
    effect->loadPlugin(false);
    if (inside(*effect).plugin() != nullptr) {
        Buffers buffers;
        Clock clock;
        std::vector<double> times;
        times.reserve(1 << 16);
        name(slow);
        std::atomic<bool> done{false};
        // Blocks come at the pace a 44.1 kHz host asks for them.
        const double period = 64.0 / 44100.0 * 1e9;
        const double start = clock.now();
        std::thread loader([&] {
            effect->loadPlugin(false);
            done = true;
        });
        for (double next = start; !done.load() && times.size() < times.capacity();) {
            const double t0 = clock.now();
            face->processAudio(buffers.inputs, buffers.outputs, 64);
            times.push_back(clock.now() - t0);
            next += period;
            while (clock.now() < next) {
                SwitchToThread();
            }
        }
        loader.join();
        result.loadMs = (clock.now() - start) / 1e6;
        result.blocks = static_cast<int>(times.size());
        result.longestNs = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        result.medianNs = median(times);
        result.ok = inside(*effect).plugin() != nullptr;
    }
    face->shutdown();
    face->release();
    return result;
}

void printSpread(const bench::Spread& s) {
    std::printf("  %7.1f (%5.1f..%5.1f)", s.median, s.low, s.high);
}

// Our own work per block in `rounds` rounds, each printed, then the median of
// the round medians with their range. Every round loads its plug-ins afresh:
// where in memory a record and its effect land moves the timings by a few
// nanoseconds, and the rounds should not all share one placement.
bool ownWorkTables(const Options& options, AllocationLedger& ledger) {
    const char* const labels[] = {"gain", "biquad", "null"};
    const int rounds = options.rounds > 0 ? options.rounds : options.quick ? 1 : 3;
    const std::vector<int32> sizes(std::begin(kSizes), std::end(kSizes));
    const int editCounts[] = {1, 10, 100};
    bench::OwnWork measure(options.quick);
    // [fixture][size] and [edit count], one entry per round.
    std::vector<std::vector<std::vector<bench::OwnWorkCell>>> cells(std::size(labels));
    std::vector<std::vector<bench::OwnEditCell>> editCells(std::size(editCounts));
    std::vector<bench::OwnWorkCell> hostFlushCells; // one per round
    std::vector<double> shippedMedians;             // one per round
    // Allocations by scenario, summed over the rounds.
    std::vector<std::pair<std::string, std::uint64_t>> allocations;
    auto count = [&allocations](const std::string& scenario, std::uint64_t seen) {
        for (auto& entry : allocations) {
            if (entry.first == scenario) {
                entry.second += seen;
                return;
            }
        }
        allocations.emplace_back(scenario, seen);
    };
    bool loadedAll = true;
    std::printf("\nour own work per block: Pendrel minus a direct host handing the same lists "
                "(ProcessData built once)\n");
    std::printf("  medians of paired, interleaved timings, quartiles in brackets\n");
    for (int round = 0; round < rounds; ++round) {
        bench::NullProcessor nothing;
        LoadedPlugin gain(options.gain, kMaxBlock);
        LoadedPlugin biquad(options.biquad, kMaxBlock);
        LoadedPlugin null(&nothing, kMaxBlock);
        LoadedPlugin* loaded[] = {&gain, &biquad, &null};
        std::printf("\n  round %d of %d\n", round + 1, rounds);
        std::printf("  %-8s %7s  %11s  %22s  %22s\n", "plug-in", "samples", "direct [ns]",
                    "processBlock own [ns]", "processAudio own [ns]");
        for (size_t f = 0; f < std::size(labels); ++f) {
            if (!loaded[f]->ok()) {
                std::fprintf(stderr, "own work: could not load the %s plug-in\n", labels[f]);
                loadedAll = false;
                continue;
            }
            IAudioProcessor* processor = loaded[f] == &null
                                             ? static_cast<IAudioProcessor*>(&nothing)
                                             : inside(loaded[f]->record()).processor().get();
            const std::vector<bench::OwnWorkCell> row =
                measure.blocks(*loaded[f], processor, sizes);
            cells[f].resize(row.size());
            for (size_t i = 0; i < row.size(); ++i) {
                const bench::OwnWorkCell& c = row[i];
                cells[f][i].push_back(c);
                std::printf("  %-8s %7d  %11.1f", labels[f], c.samples, c.direct);
                printSpread(c.block);
                printSpread(c.audio);
                std::printf("\n");
                count(std::string("own work, ") + labels[f] + ", " + std::to_string(c.samples) +
                          " samples",
                      c.allocations);
            }
        }
        if (gain.ok()) {
            IAudioProcessor* processor = inside(gain.record()).processor().get();
            {
                // A host whose audio thread runs in flush-to-zero itself, as
                // many do: the effect then leaves the mode alone.
                pendrel::FlushModeMemo hostMemo;
                pendrel::ScopedFlushDenormals hostMode(hostMemo);
                const bench::OwnWorkCell c = measure.blocks(gain, processor, {64}).front();
                hostFlushCells.push_back(c);
                std::printf("  gain, 64 samples, the host in flush-to-zero: direct %.1f ns, "
                            "processAudio own",
                            c.direct);
                printSpread(c.audio);
                std::printf("\n");
                count("own work, gain, 64, host in flush-to-zero", c.allocations);
            }
            {
                bench::ShippedEffect shipped(options.library, options.gain, kMaxBlock);
                if (shipped.ok()) {
                    const bench::Spread s = measure.shipped(shipped, processor, 64);
                    shippedMedians.push_back(s.median);
                    std::printf("  gain, 64 samples, the shipped Pendrel.ae through GetEffect, "
                                "processAudio own");
                    printSpread(s);
                    std::printf("\n");
                } else {
                    std::fprintf(stderr, "own work: the shipped library: %s\n", shipped.failure());
                    loadedAll = false;
                }
            }
            for (size_t e = 0; e < std::size(editCounts); ++e) {
                const bench::OwnEditCell c = measure.edits(gain, processor, editCounts[e]);
                editCells[e].push_back(c);
                std::printf("  gain, %3d edits, 64 samples: direct %.1f ns, processAudio own",
                            c.edits, c.direct);
                printSpread(c.audio);
                std::printf("\n");
                count("own work, " + std::to_string(c.edits) + " edits in the block",
                      c.allocations);
            }
        }
    }
    for (const auto& entry : allocations) {
        ledger.entries.push_back({entry.first, entry.second});
    }
    // Across rounds: the median of the round medians, the range they span.
    auto acrossRounds = [](const std::vector<double>& medians) {
        bench::Spread s = bench::spreadOf(medians);
        s.low = *std::min_element(medians.begin(), medians.end());
        s.high = *std::max_element(medians.begin(), medians.end());
        return s;
    };
    std::printf("\n  over the %d rounds: median of the round medians (lowest..highest)\n", rounds);
    std::printf("  %-8s %7s  %11s  %22s  %22s\n", "plug-in", "samples", "direct [ns]",
                "processBlock own [ns]", "processAudio own [ns]");
    // Unset when the plug-in did not load; below 0 when we cost less than the
    // direct host (a plug-in that writes the flush mode itself finds it set).
    std::optional<double> gain64;
    for (size_t f = 0; f < std::size(labels); ++f) {
        for (const std::vector<bench::OwnWorkCell>& perRound : cells[f]) {
            std::vector<double> direct;
            std::vector<double> block;
            std::vector<double> audio;
            for (const bench::OwnWorkCell& c : perRound) {
                direct.push_back(c.direct);
                block.push_back(c.block.median);
                audio.push_back(c.audio.median);
            }
            const bench::Spread a = acrossRounds(audio);
            std::printf("  %-8s %7d  %11.1f", labels[f], perRound.front().samples,
                        bench::spreadOf(direct).median);
            printSpread(acrossRounds(block));
            printSpread(a);
            std::printf("\n");
            if (f == 0 && perRound.front().samples == 64) {
                gain64 = a.median;
            }
        }
    }
    if (!hostFlushCells.empty()) {
        std::vector<double> audio;
        for (const bench::OwnWorkCell& c : hostFlushCells) {
            audio.push_back(c.audio.median);
        }
        std::printf("  gain,  64 samples, the host in flush-to-zero, processAudio own");
        printSpread(acrossRounds(audio));
        std::printf("\n");
    }
    for (const std::vector<bench::OwnEditCell>& perRound : editCells) {
        if (perRound.empty()) {
            continue;
        }
        std::vector<double> audio;
        for (const bench::OwnEditCell& c : perRound) {
            audio.push_back(c.audio.median);
        }
        std::printf("  gain, %3d edits, 64 samples, processAudio own", perRound.front().edits);
        printSpread(acrossRounds(audio));
        std::printf("\n");
    }
    std::optional<double> shipped64;
    if (!shippedMedians.empty()) {
        const bench::Spread s = acrossRounds(shippedMedians);
        shipped64 = s.median;
        std::printf("  gain,  64 samples, the shipped Pendrel.ae, processAudio own");
        printSpread(s);
        std::printf("\n");
    }
    if (gain64) {
        std::printf("  target: own work per 64-sample block on the gain plug-in %.1f ns <= 10 ns: "
                    "%s\n",
                    *gain64, *gain64 <= 10.0 ? "met" : "NOT met");
    }
    if (shipped64) {
        std::printf("  target: the same through the shipped library %.1f ns <= 10 ns: %s\n",
                    *shipped64, *shipped64 <= 10.0 ? "met" : "NOT met");
    }
    if (pendrel::AsymmetricFence().frequentSideFences()) {
        std::printf(
            "  (here each block's try of the gate pays a full fence, some nanoseconds: this "
            "system's FlushProcessWriteBuffers orders nothing; where it works, as on "
            "Windows, a block pays none)\n");
    }
    return loadedAll;
}

// The allocation ledger; the exit status: 0 only when every plug-in loaded and
// nothing was allocated on the audio path after the first blocks.
int finish(const Bench& run, bool loadedAll) {
    std::printf("\nheap allocations on the audio path after the first block\n");
    for (const AllocationLedger::Entry& e : run.ledger.entries) {
        std::printf("  %-36s %llu\n", e.scenario.c_str(), static_cast<unsigned long long>(e.count));
    }
    const std::uint64_t total = run.ledger.total();
    std::printf("  %-36s %llu\n", "total", static_cast<unsigned long long>(total));
    std::printf("  (editor side, performEdit after the lists grew: %llu)\n",
                static_cast<unsigned long long>(run.editorAllocations));
    for (const auto& first : run.firstBlockAllocations) {
        std::printf("  (the very first processBlock, %s: %llu)\n", first.first.c_str(),
                    static_cast<unsigned long long>(first.second));
    }
    for (const auto& growth : run.growthAllocations) {
        std::printf("  (first blocks while the lists grow to %d edits, not steady state: %llu)\n",
                    growth.first, static_cast<unsigned long long>(growth.second));
    }
    if (!loadedAll) {
        return 1;
    }
    return total == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return 2;
    }
    if (!bench::allocationCountingWorks()) {
        std::fprintf(stderr, "allocation counting is not active in this build\n");
        return 1;
    }
    Bench run(options);
    bool loadedAll = true;

    std::printf("Pendrel audio path%s (medians; ns per block, 44.1 kHz stereo)\n",
                options.quick ? ", quick run: figures not meaningful" : "");
    loadedAll = ownWorkTables(options, run.ledger) && loadedAll;
    if (options.ownWorkOnly) {
        return finish(run, loadedAll);
    }
    {
        LoadedPlugin gain(options.gain, kMaxBlock);
        LoadedPlugin biquad(options.biquad, kMaxBlock);
        if (gain.ok()) {
            const std::vector<Row> rows = run.compare("gain", gain);
            printRows("gain plug-in: minimal host vs. VST3Plugin::processBlock", rows);
            printTargets(rows);
            std::printf("  of the overhead, TryEnterCriticalSection + Leave on a free section: "
                        "%.1f ns\n",
                        run.tryLockPair());
        } else {
            std::fwprintf(stderr, L"could not load %ls\n", options.gain.c_str());
            loadedAll = false;
        }
        if (biquad.ok()) {
            printRows("biquad per channel: minimal host vs. VST3Plugin::processBlock",
                      run.compare("biquad", biquad));
        } else {
            std::fwprintf(stderr, L"could not load %ls\n", options.biquad.c_str());
            loadedAll = false;
        }
        if (gain.ok()) {
            std::printf("\nedits between two blocks of 64 samples (gain plug-in)\n");
            std::printf("  %7s  %16s  %16s  %16s  %14s\n", "params", "performEdit [ns]",
                        "block with [ns]", "block w/o [ns]", "per param [ns]");
            double single = 0.0;
            std::vector<Bench::EditRow> rows;
            for (int count : {1, 100, 1000, 10000}) {
                const Bench::EditRow r = run.edits(gain, count);
                std::printf("  %7d  %16.1f  %16.1f  %16.1f  %14.1f\n", r.count, r.perEdit,
                            r.perBlock, r.blockWithout, (r.perBlock - r.blockWithout) / r.count);
                single = count == 1 ? r.perEdit : single;
                rows.push_back(r);
            }
            // The pending list finds an id's queue through its index: an edit
            // must not cost more the more distinct parameters wait.
            for (const Bench::EditRow& r : rows) {
                if (r.count >= 1000) {
                    const double ratio = r.perEdit / single;
                    std::printf(
                        "  target at %d params: performEdit %.2fx the single edit <= 2: %s\n",
                        r.count, ratio, ratio <= 2.0 ? "met" : "NOT met");
                }
            }
        }
    }
    {
        LoadedPlugin writer(options.outputChanges, kMaxBlock);
        if (writer.ok()) {
            run.compare("output changes", writer);
        } else {
            std::fwprintf(stderr, L"could not load %ls\n", options.outputChanges.c_str());
            loadedAll = false;
        }
    }
    // Bus layouts that need mixing and scratch channels, and event lists.
    const struct {
        const char* label;
        const wchar_t* fixture;
    } layouts[] = {
        {"mono only", L"fixtures\\mono_only.vst3"},
        {"side-chain", L"fixtures\\sidechain_reads_own_buses.vst3"},
        {"generator", L"fixtures\\generator.vst3"},
        {"mono in, stereo out", L"fixtures\\mono_in_stereo_out.vst3"},
        {"own arrangement", L"fixtures\\asks_own_arrangement.vst3"},
        {"event lists", L"fixtures\\event_bus_no_checks.vst3"},
        {"failing process", L"fixtures\\process_fails.vst3"},
        {"meters published", L"fixtures\\output_changes.vst3"},
        {"no output bus", L"fixtures\\no_output_bus.vst3"},
    };
    for (const auto& layout : layouts) {
        LoadedPlugin loaded(besideProgram(layout.fixture), kMaxBlock);
        if (loaded.ok()) {
            run.allocationsOnly(layout.label, loaded);
        } else {
            std::fwprintf(stderr, L"could not load %ls\n", layout.fixture);
            loadedAll = false;
        }
    }

    {
        const OwnWork own = ownWorkPerBlock(64, options.quick);
        std::printf("\nour own work per block of 64 samples (a processor that does nothing)\n");
        std::printf("  minimal host %.1f ns, processBlock %.1f ns: %.1f ns of our own\n",
                    own.direct, own.wrapped, own.wrapped - own.direct);
        const OwnWork guard = guardPerCall(options.quick);
        std::printf("  of it, the fault guard around the process call: direct %.1f ns, guarded "
                    "%.1f ns: %.1f ns\n",
                    guard.direct, guard.wrapped, guard.wrapped - guard.direct);
    }
    {
        const LoadWait wait = blocksDuringLoad(options.gain, options.slow);
        if (wait.ok) {
            std::printf("\nblocks of 64 samples while another thread loads a plug-in whose "
                        "initialize takes 1.5 s\n");
            std::printf("  load %.0f ms, %d blocks meanwhile, median %.1f ns, longest %.3f ms "
                        "(goal <= 1 ms: %s)\n",
                        wait.loadMs, wait.blocks, wait.medianNs, wait.longestNs / 1e6,
                        wait.longestNs <= 1e6 ? "met" : "NOT met");
        } else {
            std::fwprintf(stderr, L"could not load %ls during blocks\n", options.slow.c_str());
            loadedAll = false;
        }
    }

    {
        const bench::BlockTimes restore = bench::blocksDuringLoaderRestore(options.slow);
        const bench::BlockTimes release =
            bench::blocksDuringBlockedRelease(options.gain, options.biquad);
        std::printf("\nblocks of 64 samples while the window thread works for another thread\n");
        const struct {
            const char* what;
            const bench::BlockTimes& times;
        } rows[] = {
            {"a loader thread restores the slow plug-in", restore},
            {"a release the window thread waits for, then its teardown (other effect)", release},
        };
        for (const auto& row : rows) {
            if (!row.times.ok) {
                std::printf("  %s: did not run\n", row.what);
                loadedAll = false;
                continue;
            }
            std::printf("  %s: %.0f ms, %d blocks, median %.1f ns, longest %.3f ms\n", row.what,
                        row.times.spanMs, row.times.blocks, row.times.medianNs,
                        row.times.longestNs / 1e6);
        }
    }

    return finish(run, loadedAll);
}
