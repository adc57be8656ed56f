#include "base/process_barrier.h"

#include "base/critical_section.h"

#include <windows.h>

#include <atomic>

namespace pendrel {

namespace {

// A page whose protection is taken away and given back: the system must then
// interrupt every processor that runs one of the process's threads to drop
// its translations, and an interrupt empties that processor's write queue.
// Some systems that run Windows programs accept FlushProcessWriteBuffers
// and do nothing (Wine 8 among them); this works on those too. Without the
// page (no memory for it), the system's call stands alone.
class ProtectionFlip {
public:
    ProtectionFlip()
        : page(static_cast<volatile LONG*>(
              VirtualAlloc(nullptr, 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    // When the library is unloaded, after the last effect has gone.
    ~ProtectionFlip() {
        if (page != nullptr) {
            VirtualFree(const_cast<LONG*>(page), 0, MEM_RELEASE);
        }
    }
    ProtectionFlip(const ProtectionFlip&) = delete;
    ProtectionFlip& operator=(const ProtectionFlip&) = delete;

    void flip() {
        if (page == nullptr) {
            return;
        }
        // One flip at a time: another caller's write must not meet the page
        // while it is read-only.
        ScopedLock flipping(guard);
        // Written first, so that the page is mapped and a change to it must
        // reach every processor.
        *page = *page + 1;
        DWORD before = 0;
        VirtualProtect(const_cast<LONG*>(page), 1, PAGE_READONLY, &before);
        VirtualProtect(const_cast<LONG*>(page), 1, PAGE_READWRITE, &before);
    }

private:
    volatile LONG* const page; // written only under guard
    CriticalSection guard;
};

} // namespace

void barrierOnEveryThread() {
    // Our own writes first, then everyone else's.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    FlushProcessWriteBuffers();
    static ProtectionFlip flipper;
    flipper.flip();
}

} // namespace pendrel
