/*
 * Probes ntdll.dll once, on the first call, keeps the answer in a static whose initialisation is
 * thread-safe, and wraps the flush call.
 */
#include "base/process_barrier.h"

#include <windows.h>

namespace pendrel {

namespace {

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

bool processBarrierWorks() {
    static const bool works = !underWine();
    return works;
}

void barrierOnEveryThread() {
    FlushProcessWriteBuffers();
}

} // namespace pendrel
