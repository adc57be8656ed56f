// What running a plug-in in a separate process costs: per stereo block at
// 64, 512 and 1024 samples (48 kHz), median, p99 and max in us, of the gain
// fixture ("normal") in process (VST3Plugin::processBlock), the same through
// a worker (loaded with PluginPlace::separateProcess), and the floor: the bare
// two-process trip of bare_trip.h with the same handshake (our side spins
// kAnswerSpinMicroseconds, the peer kBlockSpinMicroseconds, then both sleep on
// their events). Then the heap allocations of the audio path on both sides,
// a worker's start to its first answer, its memory, and what a load costs in
// and out of process.
//
//   pendrel_separate_bench.exe [--quick] [--blocks <n>] [--loads <n>] [--gain <module>]
//
// Blocks come at a real-time host's pace, one block's duration apart, the
// three paths a third of the period apart (taking turns at going first), so
// that every worker and peer sleeps between blocks as it would under a host;
// and back to back, each path a run of its own, as an offline render runs.
// The separate path waits at most its real bound (half the block) and counts
// the blocks that came back dry (late); the floor is given the same bound.
//
// The worker's own allocations are counted by pendrel_counting_worker, the
// worker with the heap counter linked in (worker_heap.h), on its block
// thread. Figures only; the exit status is 1 when a path did not run or the
// audio path allocated on either side.
//
// The floor's peer is this program started again: --peer bare <spin us>
// <section> <request> <answer> <stop>.
#include "alloc_counter.h"
#include "bare_trip.h"
#include "plugin_probe.h"
#include "trip_support.h"
#include "worker_heap.h"

#include "vst3/remote/audio_block.h"
#include "vst3/remote/worker_process.h"
#include "vst3/vst3_plugin.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;
using bench::Figures;
using bench::figuresOf;
using pendrel::PluginPlace;
using pendrel::TickClock;
using pendrel::VST3Plugin;

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kMaxBlock = 1024;
constexpr Vst::ParamID kGainId = 100;
// Plain gain 0.5: a processed block differs from its input, a dry one does not.
constexpr double kHalfLevel = 0.25;
constexpr std::int64_t kPeerStartMicroseconds = 20000000;

struct Options {
    bool quick = false;
    int blocks = 0;
    int loads = 0;
    std::wstring gain;
    std::wstring folder; // this program's, with a trailing backslash
};

std::wstring programFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

class QuietStatus final : public pendrel::IStatusDisplay {
public:
    void showError(const char* text) override { last = std::string("error: ") + text; }
    void showInfo(const char* text) override { last = text; }
    std::string last;
};

// The audio gate a block owns, held for the whole run, as the effect's audio
// entry holds it once it owns the block.
const pendrel::GateTry& heldGate() {
    static pendrel::AudioGate gate;
    static const pendrel::GateTry owned(gate);
    return owned;
}

void dropPlugin(std::unique_ptr<VST3Plugin>& plugin) {
    if (plugin) {
        VST3Plugin* record = plugin.release();
        pendrel::unloadPlugin(record);
    }
}

// The gain fixture loaded `place`, set up for 1024-sample blocks at 48 kHz,
// active, its gain at half the level (carried by the first block). Null when
// it did not load.
std::unique_ptr<VST3Plugin> loadGain(const Options& options, PluginPlace place,
                                     QuietStatus& status) {
    auto plugin = std::make_unique<VST3Plugin>();
    if (!plugin->loadModule(options.gain.c_str(), nullptr, status, place)) {
        return nullptr;
    }
    plugin->setupProcessing(kMaxBlock, static_cast<float>(kRate));
    plugin->activate();
    pendrel::test::inside(*plugin).hostContext().performEdit(kGainId, kHalfLevel);
    return plugin;
}

struct Stereo {
    explicit Stereo(int samples)
        : count(samples), in(2, std::vector<float>(static_cast<size_t>(samples))),
          out(2, std::vector<float>(static_cast<size_t>(samples))) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < samples; ++i) {
                in[c][static_cast<size_t>(i)] =
                    static_cast<float>((i * 7 + c * 3) % 101 + 1) / 128.0f;
            }
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    // The last sample of each channel at half its input: the plug-in ran.
    bool halved() const {
        const size_t last = static_cast<size_t>(count - 1);
        return out[0][last] == 0.5f * in[0][last] && out[1][last] == 0.5f * in[1][last];
    }
    bool copied() const { return in == out; }
    Stereo(const Stereo&) = delete; // the channel pointers point into this one
    Stereo& operator=(const Stereo&) = delete;
    int count;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[2];
    float* outputs[2];
};

// One path: runs a block, says whether it came back processed.
struct Path {
    const char* name;
    std::function<bool(Stereo&)> block;
    bool countAllocations;
};

struct Run {
    Figures figures;
    int late = 0; // came back dry, or not at all
    std::uint64_t allocations = 0;
};

double timed(const TickClock& clock, Path& path, Stereo& stereo, Run& run) {
    const std::uint64_t before = bench::allocationCount();
    const std::int64_t start = clock.now();
    const bool processed = path.block(stereo);
    const std::int64_t end = clock.now();
    if (path.countAllocations) {
        run.allocations += bench::allocationCount() - before;
    }
    run.late += processed ? 0 : 1;
    return clock.microsecondsOf(end - start);
}

std::int64_t periodOf(int samples, const TickClock& clock) {
    return clock.fromMicroseconds(static_cast<std::int64_t>(1e6 * samples / kRate));
}

// The paths side by side in each period, a third of it apart, taking turns at
// going first.
std::vector<Run> pacedRuns(std::vector<Path>& paths, int samples, int blocks) {
    const TickClock clock;
    bench::Pace pace(clock);
    const std::int64_t period = periodOf(samples, clock);
    const size_t n = paths.size();
    std::vector<Run> runs(n);
    std::vector<std::vector<double>> times(n);
    std::vector<std::unique_ptr<Stereo>> channels;
    for (size_t p = 0; p < n; ++p) {
        channels.push_back(std::make_unique<Stereo>(samples));
    }
    for (auto& t : times) {
        t.reserve(static_cast<size_t>(blocks));
    }
    for (int b = 0; b < blocks; ++b) {
        const std::int64_t start = clock.now();
        for (size_t k = 0; k < n; ++k) {
            const size_t p = (k + static_cast<size_t>(b)) % n;
            pace.until(start +
                       period * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(n));
            times[p].push_back(timed(clock, paths[p], *channels[p], runs[p]));
        }
        pace.until(start + period);
    }
    for (size_t p = 0; p < n; ++p) {
        runs[p].figures = figuresOf(std::move(times[p]));
    }
    return runs;
}

// Each path a run of its own, blocks back to back.
std::vector<Run> backToBackRuns(std::vector<Path>& paths, int samples, int blocks) {
    const TickClock clock;
    std::vector<Run> runs(paths.size());
    for (size_t p = 0; p < paths.size(); ++p) {
        Stereo stereo(samples);
        std::vector<double> times;
        times.reserve(static_cast<size_t>(blocks));
        for (int b = 0; b < blocks; ++b) {
            times.push_back(timed(clock, paths[p], stereo, runs[p]));
        }
        runs[p].figures = figuresOf(std::move(times));
    }
    return runs;
}

void printRun(const char* name, const Run& run, int blocks) {
    std::printf("  %-12s %9.1f %9.1f %9.1f   late %d of %d\n", name, run.figures.median,
                run.figures.p99, run.figures.longest, run.late, blocks);
}

// ---- Processes: the worker of a loaded plug-in, and what a process holds.

// The newest pendrel-worker.exe (or `exe`) started by this process; 0 when
// there is none.
DWORD childNamed(const wchar_t* exe) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD found = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, exe) == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

struct Memory {
    bool read = false;
    double workingSetMiB = 0;
    double privateMiB = 0;
};

// Committed private pages: what Windows counts as a process's private bytes,
// counted region by region, since Wine leaves PrivateUsage at 0.
std::uint64_t privateBytesOf(HANDLE process) {
    std::uint64_t bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const unsigned char* at = nullptr;
         VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
         at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            bytes += region.RegionSize;
        }
    }
    return bytes;
}

Memory memoryOf(HANDLE process) {
    Memory m;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (process != nullptr && GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        constexpr double kMiB = 1024.0 * 1024.0;
        m.read = true;
        m.workingSetMiB = static_cast<double>(counters.WorkingSetSize) / kMiB;
        m.privateMiB = static_cast<double>(privateBytesOf(process)) / kMiB;
    }
    return m;
}

Memory memoryOfChild(const wchar_t* exe) {
    const DWORD id = childNamed(exe);
    pendrel::KernelHandle process(
        id != 0 ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id) : nullptr);
    return memoryOf(process.get());
}

void printMemory(const char* what, const Memory& m) {
    if (!m.read) {
        std::printf("  %-44s not read\n", what);
        return;
    }
    std::printf("  %-44s working set %6.1f MiB, private bytes %6.1f MiB\n", what, m.workingSetMiB,
                m.privateMiB);
}

void printTimes(const char* what, std::vector<double> ms) {
    const Figures f = figuresOf(std::move(ms));
    std::printf("  %-44s median %8.1f ms, max %8.1f ms\n", what, f.median, f.longest);
}

// ---- The worker's heap, as pendrel_counting_worker publishes it.

class WorkerHeapView {
public:
    explicit WorkerHeapView(DWORD processId) {
        section.reset(
            OpenFileMappingW(FILE_MAP_READ, FALSE, bench::workerHeapName(processId).c_str()));
        if (section) {
            view = pendrel::MappedView(
                MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, sizeof(bench::WorkerHeap)));
        }
    }
    const bench::WorkerHeap* heap() const {
        return view ? reinterpret_cast<const bench::WorkerHeap*>(view.get()) : nullptr;
    }
    // Waits (bounded) for two publications after now, so what is read is
    // newer than everything before the call.
    bool fresh() const {
        const bench::WorkerHeap* h = heap();
        if (h == nullptr) {
            return false;
        }
        const std::uint64_t seen = h->updates.load();
        for (int i = 0; i < 2000 && h->updates.load() < seen + 2; ++i) {
            Sleep(1);
        }
        return h->updates.load() >= seen + 2;
    }

private:
    pendrel::KernelHandle section;
    pendrel::MappedView view;
};

int servePeer(int argc, wchar_t** argv) {
    bench::PeerArguments arguments;
    if (!bench::parsePeerArguments(argc, argv, arguments) || std::wcscmp(argv[2], L"bare") != 0) {
        return 2;
    }
    const std::uint64_t before = bench::allocationCount();
    if (!bench::serveBare(arguments.names, arguments.spinMicroseconds, arguments.stop.get())) {
        return 2;
    }
    const std::uint64_t allocations = bench::allocationCount() - before;
    return allocations == 0 ? 0 : static_cast<int>(100 + std::min<std::uint64_t>(allocations, 100));
}

bool parse(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::wcscmp(argv[i], L"--quick") == 0) {
            options.quick = true;
        } else if (std::wcscmp(argv[i], L"--blocks") == 0 && more) {
            options.blocks = std::max(2, static_cast<int>(std::wcstol(argv[++i], nullptr, 10)));
        } else if (std::wcscmp(argv[i], L"--loads") == 0 && more) {
            options.loads = std::max(1, static_cast<int>(std::wcstol(argv[++i], nullptr, 10)));
        } else if (std::wcscmp(argv[i], L"--gain") == 0 && more) {
            options.gain = argv[++i];
        } else {
            return false;
        }
    }
    options.folder = programFolder();
    if (options.gain.empty()) {
        options.gain = options.folder + L"fixtures\\normal.vst3";
    }
    if (options.blocks == 0) {
        options.blocks = options.quick ? 20 : 1000;
    }
    if (options.loads == 0) {
        options.loads = options.quick ? 2 : 10;
    }
    return true;
}

// ---- The sections of the report.

// Loads, worker starts and the worker's memory; false when a load failed.
bool loadCosts(const Options& options) {
    std::printf("loads of the gain fixture (loadModule, setup, activation; then the unload), "
                "%d each\n",
                options.loads);
    const TickClock clock;
    bool ok = true;
    for (PluginPlace place : {PluginPlace::inProcess, PluginPlace::separateProcess}) {
        std::vector<double> loads;
        std::vector<double> unloads;
        for (int i = 0; i < options.loads; ++i) {
            QuietStatus status;
            const std::int64_t start = clock.now();
            std::unique_ptr<VST3Plugin> plugin = loadGain(options, place, status);
            loads.push_back(clock.microsecondsOf(clock.now() - start) / 1000.0);
            if (!plugin) {
                std::printf("  did not load: %s\n", status.last.c_str());
                return false;
            }
            const std::int64_t end = clock.now();
            dropPlugin(plugin);
            unloads.push_back(clock.microsecondsOf(clock.now() - end) / 1000.0);
        }
        const bool here = place == PluginPlace::inProcess;
        printTimes(here ? "in process: load" : "separate: load", std::move(loads));
        printTimes(here ? "in process: unload" : "separate: unload (worker asked to quit)",
                   std::move(unloads));
    }
    std::vector<double> starts;
    Memory idle;
    for (int i = 0; i < options.loads; ++i) {
        std::string failure;
        const std::int64_t start = clock.now();
        std::unique_ptr<pendrel::remote::WorkerProcess> worker =
            pendrel::remote::WorkerProcess::start(options.folder + L"pendrel-worker.exe", failure);
        starts.push_back(clock.microsecondsOf(clock.now() - start) / 1000.0);
        if (!worker) {
            std::printf("  no worker: %s\n", failure.c_str());
            return false;
        }
        idle = memoryOf(worker->process());
    }
    printTimes("a worker's start to its first answer", std::move(starts));
    std::printf("\nmemory\n");
    printMemory("a worker, greeted, no plug-in", idle);
    ok = ok && idle.read;
    return ok;
}

struct Totals {
    bool ran = true;
    std::uint64_t ourAllocations = 0;
};

void blockCosts(const Options& options, Totals& totals) {
    QuietStatus hereStatus;
    QuietStatus thereStatus;
    std::unique_ptr<VST3Plugin> here = loadGain(options, PluginPlace::inProcess, hereStatus);
    std::unique_ptr<VST3Plugin> there =
        loadGain(options, PluginPlace::separateProcess, thereStatus);
    std::unique_ptr<bench::BareTrip> trip =
        bench::BareTrip::create(pendrel::kAnswerSpinMicroseconds);
    if (!here || !there || !trip) {
        std::printf("blocks: did not start (%s / %s)\n", hereStatus.last.c_str(),
                    thereStatus.last.c_str());
        totals.ran = false;
        return;
    }
    bench::PeerProcess peer(L"bare", pendrel::kBlockSpinMicroseconds, trip->names());
    trip->attachPeer(peer.handle());

    int samplesNow = kMaxBlock;
    std::vector<Path> paths;
    paths.push_back({"in process",
                     [&](Stereo& s) {
                         here->processBlock(heldGate(), s.inputs, s.outputs, s.count);
                         return s.halved();
                     },
                     true});
    paths.push_back({"separate",
                     [&](Stereo& s) {
                         there->processBlock(heldGate(), s.inputs, s.outputs, s.count);
                         return s.halved();
                     },
                     true});
    paths.push_back({"floor",
                     [&](Stereo& s) {
                         return trip->run(s.inputs, s.outputs, s.count,
                                          pendrel::waitBoundMicroseconds(samplesNow, kRate)) &&
                                s.copied();
                     },
                     false});
    // The first blocks: the edit reaches both processors, the peer comes up.
    // A block may come back late (dry) on a busy machine: a few tries.
    Stereo first(kMaxBlock);
    bool bothHalved = false;
    for (int i = 0; i < 20 && !bothHalved; ++i) {
        here->processBlock(heldGate(), first.inputs, first.outputs, first.count);
        bothHalved = first.halved();
        there->processBlock(heldGate(), first.inputs, first.outputs, first.count);
        bothHalved = bothHalved && first.halved();
    }
    if (!bothHalved ||
        !trip->run(first.inputs, first.outputs, first.count, kPeerStartMicroseconds)) {
        std::printf("blocks: the first did not come back processed\n");
        totals.ran = false;
        return;
    }

    std::printf("\nstereo blocks of the gain fixture, per block in us; floor: the bare trip, same "
                "handshake\n(spin %lld us ours, %lld us the peer's, then the event), same bound "
                "(half the block)\n",
                static_cast<long long>(pendrel::kAnswerSpinMicroseconds),
                static_cast<long long>(pendrel::kBlockSpinMicroseconds));
    const int sizes[] = {64, 512, 1024};
    for (bool paced : {true, false}) {
        std::printf("\n%s\n", paced ? "paced as in real time (one block's duration apart)"
                                    : "back to back (an offline render)");
        std::printf("  %-12s %9s %9s %9s\n", "", "median", "p99", "max");
        for (int samples : sizes) {
            samplesNow = samples;
            std::printf(" %d samples (%.0f us, bound %lld us)\n", samples, 1e6 * samples / kRate,
                        static_cast<long long>(pendrel::waitBoundMicroseconds(samples, kRate)));
            const std::vector<Run> runs = paced ? pacedRuns(paths, samples, options.blocks)
                                                : backToBackRuns(paths, samples, options.blocks);
            for (size_t p = 0; p < paths.size(); ++p) {
                printRun(paths[p].name, runs[p], options.blocks);
                totals.ourAllocations += runs[p].allocations;
            }
            const Figures& inProcess = runs[0].figures;
            const Figures& separate = runs[1].figures;
            const Figures& floor = runs[2].figures;
            if (floor.median > 0 && floor.p99 > 0) {
                // The floor's peer only copies: the worker also runs the
                // plug-in's block, which in process costs `inProcess`.
                std::printf("  separate / floor: median %.2fx, p99 %.2fx (goal <= 1.2x); less the "
                            "block's own work in process: median %.2fx\n",
                            separate.median / floor.median, separate.p99 / floor.p99,
                            (separate.median - inProcess.median) / floor.median);
            }
        }
    }
    printMemory("the worker, gain fixture loaded, after blocks",
                memoryOfChild(L"pendrel-worker.exe"));
    printMemory("the floor's peer (a bare process of ours)", memoryOf(peer.handle()));
    printMemory("this process (both plug-ins loaded)", memoryOf(GetCurrentProcess()));
    const int peerStatus = peer.finish();
    dropPlugin(there);
    dropPlugin(here);
    if (peerStatus != 0) {
        std::printf("the floor's peer ended with %d\n", peerStatus);
        totals.ran = false;
    }
}

// The worker's block thread, counted by pendrel_counting_worker: blocks of
// every size, paced and back to back, after the first.
bool workerAllocations(const Options& options) {
    const std::wstring counting = options.folder + L"pendrel_counting_worker.exe";
    SetEnvironmentVariableW(L"PENDREL_WORKER_PROGRAM", counting.c_str());
    QuietStatus status;
    std::unique_ptr<VST3Plugin> there = loadGain(options, PluginPlace::separateProcess, status);
    SetEnvironmentVariableW(L"PENDREL_WORKER_PROGRAM", nullptr);
    if (!there) {
        std::printf("the counting worker did not load the plug-in: %s\n", status.last.c_str());
        return false;
    }
    const WorkerHeapView view(childNamed(L"pendrel_counting_worker.exe"));
    const TickClock clock;
    bench::Pace pace(clock);
    const int sizes[] = {64, 512, 1024};
    const int blocks = std::min(options.blocks, 100);
    int processed = 0; // a late block comes back dry and is not counted
    const auto runAll = [&](bool warmUp) {
        for (int samples : sizes) {
            Stereo stereo(samples);
            for (int b = 0; b < (warmUp ? 3 : blocks); ++b) {
                const std::int64_t start = clock.now();
                there->processBlock(heldGate(), stereo.inputs, stereo.outputs, samples);
                processed += !warmUp && stereo.halved() ? 1 : 0;
                if (b % 2 == 0) {
                    pace.until(start + periodOf(samples, clock)); // the worker sleeps
                }
            }
        }
    };
    runAll(true);
    if (!view.fresh()) {
        std::printf("the counting worker published nothing\n");
        return false;
    }
    const std::uint64_t before = view.heap()->blockThreadAllocations.load();
    const std::uint64_t allBefore = view.heap()->allocations.load();
    runAll(false);
    view.fresh();
    const std::uint64_t onBlockThread = view.heap()->blockThreadAllocations.load() - before;
    const std::uint64_t all = view.heap()->allocations.load() - allBefore;
    const std::uint32_t critical = view.heap()->timeCriticalThreads.load();
    std::printf("  the worker's block thread: %llu in %d blocks, %d processed (its time-critical "
                "threads: %u; all its threads meanwhile: %llu)\n",
                static_cast<unsigned long long>(onBlockThread), blocks * 3, processed, critical,
                static_cast<unsigned long long>(all));
    dropPlugin(there);
    return processed > 0 && critical == 1 && onBlockThread == 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"--peer") == 0) {
        return servePeer(argc, argv);
    }
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: pendrel_separate_bench [--quick] [--blocks <n>] "
                             "[--loads <n>] [--gain <module>]\n");
        return 2;
    }
    if (!bench::allocationCountingWorks()) {
        std::fprintf(stderr, "allocation counting does not work in this build\n");
        return 1;
    }
    const bool loaded = loadCosts(options);
    Totals totals;
    blockCosts(options, totals);
    std::printf("\nheap allocations on the audio path, after the first blocks\n");
    std::printf("  ours (in process and separate): %llu\n",
                static_cast<unsigned long long>(totals.ourAllocations));
    const bool workerClean = workerAllocations(options);
    std::fflush(stdout);
    return loaded && totals.ran && totals.ourAllocations == 0 && workerClean ? 0 : 1;
}
