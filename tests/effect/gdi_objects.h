// How many GDI objects (brushes, fonts, bitmaps, DCs, ...) the process holds,
// for tests that show nothing is left behind.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

namespace pendrel::test {

// GetGuiResources counts them on Windows. Wine 8 answers 0 there whatever
// exists; it keeps its GDI handles in a table of the process's own, which the
// process block names as Windows names its shared one (GdiSharedHandleTable),
// with entries of the same layout: there the used entries are counted.
inline unsigned long gdiObjects() {
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0) {
        return counted;
    }
    constexpr size_t kTableOffset = 0xF8; // in the 64-bit process block
    constexpr size_t kEntryBytes = 24;
    constexpr size_t kTypeOffset = 14;
    constexpr size_t kEntries = 0x10000;
    using QueryFn = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr ||
        query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
        return 0;
    }
    const auto* block = reinterpret_cast<const unsigned char*>(basic.PebBaseAddress);
    const auto* table = *reinterpret_cast<const unsigned char* const*>(block + kTableOffset);
    if (table == nullptr) {
        return 0;
    }
    unsigned long used = 0;
    for (size_t entry = 0; entry < kEntries; ++entry) {
        used += table[entry * kEntryBytes + kTypeOffset] != 0 ? 1 : 0;
    }
    return used;
}

} // namespace pendrel::test
