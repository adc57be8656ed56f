// Linked into pendrel_counting_worker only. The worker gives its block thread
// time-critical priority, and it is the only thread of the worker's with it:
// allocations made on such a thread are counted apart. A thread of this file's
// publishes the counts every millisecond, and every 100 ms how many
// time-critical threads the process has, which shows the count watches the
// thread it means.
#include "alloc_counter.h"
#include "worker_heap.h"

#include <tlhelp32.h>

namespace {

std::atomic<std::uint64_t> onBlockThread{0};

void noteAllocation() {
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL) {
        onBlockThread.fetch_add(1, std::memory_order_relaxed);
    }
}

std::uint32_t timeCriticalThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::uint32_t found = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
            continue;
        }
        if (const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID)) {
            found += GetThreadPriority(thread) == THREAD_PRIORITY_TIME_CRITICAL ? 1 : 0;
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return found;
}

DWORD WINAPI publish(void*) {
    const std::wstring name = bench::workerHeapName(GetCurrentProcessId());
    const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              sizeof(bench::WorkerHeap), name.c_str());
    if (section == nullptr) {
        return 1;
    }
    auto* shared = static_cast<bench::WorkerHeap*>(
        MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(bench::WorkerHeap)));
    if (shared == nullptr) {
        return 1;
    }
    for (unsigned round = 0;; ++round) {
        if (round % 100 == 0) {
            shared->timeCriticalThreads.store(timeCriticalThreads());
        }
        shared->allocations.store(bench::allocationCount());
        shared->blockThreadAllocations.store(onBlockThread.load(std::memory_order_relaxed));
        shared->updates.fetch_add(1);
        Sleep(1);
    }
}

struct Publisher {
    Publisher() {
        bench::setAllocationHook(&noteAllocation);
        if (const HANDLE thread = CreateThread(nullptr, 0, &publish, nullptr, 0, nullptr)) {
            CloseHandle(thread);
        }
    }
} publisher;

} // namespace
