// What pendrel_counting_worker (the worker as shipped, with the heap counter
// of bench/audio linked in) publishes about its heap, in a section named
// after its process id, for the benchmark to read.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>

namespace bench {

struct WorkerHeap {
    std::atomic<std::uint64_t> allocations; // every thread's
    std::atomic<std::uint64_t>
        blockThreadAllocations;                     // on time-critical threads: the block thread's
    std::atomic<std::uint32_t> timeCriticalThreads; // how many there are, as last looked
    std::atomic<std::uint64_t> updates;             // raised after each publication
};

inline std::wstring workerHeapName(DWORD processId) {
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\PendrelWorkerHeap.%lu",
                  static_cast<unsigned long>(processId));
    return name;
}

} // namespace bench
