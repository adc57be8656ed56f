/*
 * Counts heap allocations by replacing the global operator new and delete and, under
 * BENCH_WRAP_MALLOC, by catching the C allocation calls too. Each counted request raises one
 * shared atomic total and then runs the hook, if one is set, before memory is asked for. Callers
 * read the total before and after a stretch of code and compare. Frees are not counted.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(BENCH_WRAP_MALLOC)
extern "C" {
// With --wrap the linker binds the __real_ names to the library's own functions, so calls through
// them bypass the counting wrappers.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
}
#endif

namespace {
// Constant-initialised, so allocations made by other files' static constructors are counted too.
// Relaxed order is enough because no other data is published through the total.
std::atomic<std::uint64_t> allocations{0};
std::atomic<bench::AllocationHook> hook{nullptr};

void countOne() {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // Loaded once into a local: a hook cleared by another thread between the test and the call
    // cannot turn into a null call.
    if (const bench::AllocationHook call = hook.load(std::memory_order_relaxed)) {
        call();
    }
}

void* allocate(std::size_t size) {
    countOne();
    // malloc(0) may return null; operator new must not. Straight to the real
    // malloc so that one new counts once.
#if defined(BENCH_WRAP_MALLOC)
    return __real_malloc(size != 0 ? size : 1);
#else
    return std::malloc(size != 0 ? size : 1);
#endif
}

void* allocateAligned(std::size_t size, std::size_t alignment) {
    countOne();
#if defined(_WIN32)
    return _aligned_malloc(size != 0 ? size : 1, alignment);
#else
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 20 bytes at
    // alignment 16 give 35 / 16 * 16 = 32.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

// Must mirror allocateAligned: on Windows a block from _aligned_malloc may not go to free.
void freeAligned(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}
} // namespace

#if defined(BENCH_WRAP_MALLOC)
// GNU ld --wrap: every reference to malloc in the linked objects lands here.
extern "C" {
void* __wrap_malloc(std::size_t size) {
    countOne();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    countOne();
    return __real_calloc(count, size);
}
// Counts each call, even when the block is resized in place.
void* __wrap_realloc(void* p, std::size_t size) {
    countOne();
    return __real_realloc(p, size);
}
}
#endif

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
// A null from allocate is passed on, as nothrow callers expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, static_cast<std::size_t>(alignment))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}

// Pairs with the malloc in allocate; the aligned forms below go through freeAligned instead.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    freeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    freeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    freeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    freeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    freeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    freeAligned(p);
}

namespace bench {

// Passing null turns the hook off; counting goes on.
void setAllocationHook(AllocationHook call) {
    hook.store(call, std::memory_order_relaxed);
}

std::uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

bool allocationCountingWorks() {
    // Through calls the optimiser may not drop: pointers kept in a volatile.
    const std::uint64_t before = allocationCount();
    int* object = new int(1);
    volatile int* keep = object;
    // Tested as greater, not as exactly one more, since other threads may allocate meanwhile.
    const bool newCounted = allocationCount() > before;
    delete object;
    (void)keep;
#if defined(BENCH_WRAP_MALLOC)
    // A fresh baseline, so the new above cannot stand in for an uncounted C call.
    const std::uint64_t beforeC = allocationCount();
    void* volatile block = std::malloc(24);
    void* volatile grown = std::realloc(block, 48);
    void* volatile zeroed = std::calloc(2, 8);
    // One each for malloc, realloc and calloc: from 7 the total must reach at least 10.
    const bool cCounted = allocationCount() >= beforeC + 3;
    std::free(grown);
    std::free(zeroed);
    return newCounted && cCounted;
#else
    return newCounted;
#endif
}

} // namespace bench
