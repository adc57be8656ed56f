// What loads cost the process that hosts them. A mingw-built plug-in takes a
// TLS slot of the process it is loaded into with every load and never gives
// it back (its runtime's, freed with nothing), so a host that loads it in
// process runs out of slots after about 1,080 loads (Windows has 1,088) and
// then fails in anything that needs one. Loaded in separate processes, such
// costs are the workers': this process's TLS slots, handles and private
// bytes stay where they were over 2,000 loads and unloads.
#include "loaded_fixture.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

// How many TLS slots can still be had: taken until the system refuses, then
// all given back.
int freeTlsSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) {
        taken.push_back(slot);
    }
    for (DWORD slot : taken) {
        TlsFree(slot);
    }
    return static_cast<int>(taken.size());
}

// Committed private pages, region by region (Wine leaves the counter of
// GetProcessMemoryInfo at 0).
std::int64_t privateBytes() {
    std::int64_t bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const unsigned char* at = nullptr;
         VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            bytes += static_cast<std::int64_t>(region.RegionSize);
        }
    }
    return bytes;
}

// The handles this process holds. Wine answers GetProcessHandleCount with 0:
// there, the handle values are tried one by one (Wine gives out the lowest
// free value, so the table has no long gaps below its last handle).
DWORD handleCount() {
    DWORD counted = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted > 0) {
        return counted;
    }
    constexpr std::uintptr_t kGapAfterLast = 4096;
    std::uintptr_t last = 0;
    for (std::uintptr_t value = 4; value < last + kGapAfterLast * 4; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++counted;
            last = value;
        }
    }
    return counted;
}

struct Footprint {
    int freeSlots = 0;
    DWORD handles = 0;
    std::int64_t privateBytes = 0;
};

Footprint footprint() {
    Footprint now;
    now.freeSlots = freeTlsSlots();
    now.handles = handleCount();
    now.privateBytes = privateBytes();
    return now;
}

// One load as the effect makes it, set up, switched on and let go again.
// False, with what the status said, when it did not load or crashed.
bool loadOnce(const std::wstring& module, PluginPlace place, std::string& said) {
    RecordingStatus status;
    auto plugin = std::make_unique<VST3Plugin>();
    if (!plugin->loadModule(module.c_str(), nullptr, status, place)) {
        said = status.shown.empty() ? "no status" : status.shown.back();
        return false;
    }
    plugin->setupProcessing(256, 48000.0f);
    plugin->activate();
    VST3Plugin* record = plugin.release();
    if (unloadPlugin(record)) { // left behind after a crash
        said = "crashed";
        return false;
    }
    return true;
}

bool loadOnce(const std::wstring& module, PluginPlace place) {
    std::string said;
    return loadOnce(module, place, said);
}

// `cycles` separate loads over `threads` threads at once, each thread the
// plug-in thread of its own loads (a worker's start, most of a cycle, is
// spent waiting for another process). The number that loaded and unloaded.
int separateCycles(const std::wstring& module, int cycles, int threads) {
    std::atomic<int> left{cycles};
    std::atomic<int> done{0};
    std::vector<std::thread> running;
    std::vector<std::string> failures(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            while (left.fetch_sub(1) > 0) {
                std::string said;
                if (loadOnce(module, PluginPlace::separateProcess, said)) {
                    done.fetch_add(1);
                } else if (failures[static_cast<size_t>(t)].empty()) {
                    failures[static_cast<size_t>(t)] = said;
                }
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        if (!failure.empty()) {
            std::printf("a separate load failed: %s\n", failure.c_str());
        }
    }
    return done.load();
}

// A JUCE-made plug-in built with mingw: its runtime is the one that takes a
// slot per load (the other fixtures give theirs back).
constexpr char kFixture[] = "juce_gain";
constexpr int kCycles = 2000;
constexpr int kThreads = 16;
// Flat: a leak of one TLS slot, one handle or 1 KiB per cycle would be 2,000
// slots, 2,000 handles or 2 MiB by the end. What a process's own machinery
// may settle meanwhile (a heap segment, a thread-pool thread's handles) stays
// below these.
constexpr int kSlotSlack = 0;
constexpr DWORD kHandleSlack = 64;
constexpr std::int64_t kPrivateSlack = 1024 * 1024;

TEST(LoadCycles, TwoThousandSeparateLoadsLeaveThisProcessFlat) {
    const Watchdog watchdog(540000, "2,000 separate loads");
    const std::wstring module = fixture(kFixture);
    // What the first loads make once for good (the workers' job, the
    // threads' runtime state, the heap's first segments) is not a cost per
    // load.
    ASSERT_EQ(kThreads * 2, separateCycles(module, kThreads * 2, kThreads));
    const Footprint before = footprint();
    ASSERT_EQ(kCycles, separateCycles(module, kCycles, kThreads));
    const Footprint after = footprint();
    std::printf("over %d separate loads: free TLS slots %d -> %d, handles %lu -> %lu, private "
                "bytes %lld -> %lld KiB\n",
                kCycles, before.freeSlots, after.freeSlots,
                static_cast<unsigned long>(before.handles),
                static_cast<unsigned long>(after.handles),
                static_cast<long long>(before.privateBytes / 1024),
                static_cast<long long>(after.privateBytes / 1024));
    EXPECT_GE(after.freeSlots, before.freeSlots - kSlotSlack);
    EXPECT_LE(after.handles, before.handles + kHandleSlack);
    EXPECT_LE(after.privateBytes, before.privateBytes + kPrivateSlack);
}

// The contrast, and proof that the fixture is one that costs a host per
// load: in process every load of it takes a slot for good.
TEST(LoadCycles, InProcessEveryLoadTakesATlsSlot) {
    constexpr int kLoads = 40;
    const std::wstring module = fixture(kFixture);
    ASSERT_TRUE(loadOnce(module, PluginPlace::inProcess));
    const int before = freeTlsSlots();
    for (int i = 0; i < kLoads; ++i) {
        ASSERT_TRUE(loadOnce(module, PluginPlace::inProcess));
    }
    const int after = freeTlsSlots();
    std::printf("over %d loads in process: free TLS slots %d -> %d (none left after about %d "
                "more)\n",
                kLoads, before, after, after * kLoads / std::max(1, before - after));
    EXPECT_LE(after, before - kLoads);
}

} // namespace
