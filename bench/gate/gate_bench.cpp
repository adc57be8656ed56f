// The audio gate's cost, on each of its two sides.
//
//   pendrel_gate_bench.exe [--quick] [--holds <n>]
//
// A hold: GateHold taken and given back on a gate no block is in, <n> times
// (2000 by default), idle, beside 100 threads that sleep on an event, and with
// every core but ours spinning. The gate is closed while a hold is taken, so
// its time is also how long blocks pass through unprocessed. The block side:
// GateTry made and ended on an open gate, as every audio block does, in ns.
// Figures only: nothing is judged here.
#include "base/audio_gate.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

using pendrel::AudioGate;
using pendrel::GateHold;
using pendrel::GateTry;

class Clock {
public:
    Clock() { QueryPerformanceFrequency(&frequency); }
    long long now() const {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    }
    double microseconds(long long ticks) const {
        return 1e6 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
    }
    double resolution() const { return microseconds(1); }

private:
    LARGE_INTEGER frequency{};
};

struct Figures {
    double median = 0;
    double p99 = 0;
    double longest = 0;
};

Figures figuresOf(std::vector<double> values) {
    Figures f;
    if (values.empty()) {
        return f;
    }
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    f.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    f.longest = values.back();
    return f;
}

Figures timeHolds(AudioGate& gate, int holds, const Clock& clock) {
    std::vector<double> taken;
    taken.reserve(static_cast<size_t>(holds));
    for (int i = 0; i < holds; ++i) {
        const long long start = clock.now();
        { GateHold held(gate); }
        taken.push_back(clock.microseconds(clock.now() - start));
    }
    return figuresOf(std::move(taken));
}

// Threads that exist while a row is timed: sleeping on an event, or spinning.
class Crowd {
public:
    enum class Kind { sleeping, spinning };
    Crowd(Kind kind, unsigned count) : wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        for (unsigned i = 0; i < count; ++i) {
            threads.emplace_back([this, kind] {
                started.fetch_add(1);
                if (kind == Kind::sleeping) {
                    WaitForSingleObject(wake, INFINITE);
                    return;
                }
                unsigned long long work = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    work = work * 6364136223846793005ull + 1442695040888963407ull;
                }
                sink.fetch_add(work, std::memory_order_relaxed);
            });
        }
        // Every one of them is there before the first hold.
        while (started.load() < count) {
            Sleep(1);
        }
    }
    ~Crowd() {
        stop.store(true);
        SetEvent(wake);
        for (std::thread& thread : threads) {
            thread.join();
        }
        CloseHandle(wake);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

private:
    HANDLE wake;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> started{0};
    std::atomic<unsigned long long> sink{0};
    std::vector<std::thread> threads;
};

double blockSideNs(AudioGate& gate, const Clock& clock, int tries) {
    std::vector<double> perTry;
    constexpr int kBatch = 1000;
    for (int round = 0; round < tries / kBatch; ++round) {
        int entered = 0;
        const long long start = clock.now();
        for (int i = 0; i < kBatch; ++i) {
            GateTry block(gate);
            entered += static_cast<bool>(block) ? 1 : 0;
        }
        const long long ticks = clock.now() - start;
        if (entered == kBatch) {
            perTry.push_back(1000.0 * clock.microseconds(ticks) / kBatch);
        }
    }
    return figuresOf(std::move(perTry)).median;
}

// A hold may take less than the clock's tick: the mean of many in a row.
double meanHoldNs(AudioGate& gate, int holds, const Clock& clock) {
    const long long start = clock.now();
    for (int i = 0; i < holds; ++i) {
        GateHold held(gate);
    }
    return 1000.0 * clock.microseconds(clock.now() - start) / holds;
}

void printRow(const char* what, const Figures& f, double meanNs) {
    std::printf("  %-34s %9.2f %9.2f %10.2f %12.1f\n", what, f.median, f.p99, f.longest, meanNs);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int holds = 2000;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0) {
            quick = true;
            holds = 200;
        } else if (i + 1 < argc && std::wcscmp(argv[i], L"--holds") == 0) {
            holds = std::max(1, _wtoi(argv[++i]));
        } else {
            std::fwprintf(stderr, L"unknown argument: %ls\n", argv[i]);
            return 2;
        }
    }
    const Clock clock;
    AudioGate gate;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const unsigned cores = system.dwNumberOfProcessors > 1 ? system.dwNumberOfProcessors - 1 : 1;

    std::printf("audio gate: a hold taken and given back, %d times, each timed [us, the clock's "
                "tick %.2f us], and their mean in a row [ns]\n",
                holds, clock.resolution());
    std::printf("  %-34s %9s %9s %10s %12s\n", "", "median", "p99", "longest", "mean [ns]");
    (void)timeHolds(gate, holds / 10 + 1, clock); // the first ones fault in pages
    const Figures idle = timeHolds(gate, holds, clock);
    printRow("idle", idle, meanHoldNs(gate, holds, clock));
    {
        Crowd crowd(Crowd::Kind::sleeping, 100);
        const Figures beside = timeHolds(gate, holds, clock);
        printRow("beside 100 sleeping threads", beside, meanHoldNs(gate, holds, clock));
    }
    {
        Crowd crowd(Crowd::Kind::spinning, cores);
        const std::string what = "every other core busy (" + std::to_string(cores) + " threads)";
        const int some = quick ? holds / 4 + 1 : holds;
        const Figures busy = timeHolds(gate, some, clock);
        printRow(what.c_str(), busy, meanHoldNs(gate, some, clock));
    }
    std::printf("\naudio gate: a block's try on an open gate, entered and left: %.2f ns\n",
                blockSideNs(gate, clock, quick ? 100000 : 2000000));
    return 0;
}
