#include "base/foreign_throw.h"

#include "base/fault_guard.h"

#include <cstdint>

namespace pendrel {

namespace {

// The runtime's magic numbers: the three versions of its exception data.
constexpr ULONG_PTR kMagics[] = {0x19930520, 0x19930521, 0x19930522};
constexpr DWORD kPureAttribute = 0x8; // a /clr:pure object: not ours to destroy

// The ThrowInfo as 64-bit code lays it out: offsets from the image base.
struct ThrowInfo {
    std::uint32_t attributes;
    std::int32_t destructor;
    std::int32_t forwardCompat;
    std::int32_t catchableTypes;
};

// The size of the image at `base`, when `base` is a loaded module's.
std::uintptr_t imageSize(std::uintptr_t base) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(base), &module) ||
        reinterpret_cast<std::uintptr_t>(module) != base) {
        return 0;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

} // namespace

bool isMsvcThrow(const EXCEPTION_RECORD& record) {
    if (record.ExceptionCode != kMsvcThrowCode || record.NumberParameters != 4) {
        return false;
    }
    for (const ULONG_PTR magic : kMagics) {
        if (record.ExceptionInformation[0] == magic) {
            return true;
        }
    }
    return false;
}

void destroyMsvcThrown(const EXCEPTION_RECORD& record) {
    if (!isMsvcThrow(record)) {
        return;
    }
    void* const object = reinterpret_cast<void*>(record.ExceptionInformation[1]);
    const std::uintptr_t info = record.ExceptionInformation[2];
    const std::uintptr_t base = record.ExceptionInformation[3];
    const std::uintptr_t size = imageSize(base);
    if (object == nullptr || size == 0 || info < base || info - base > size - sizeof(ThrowInfo)) {
        return;
    }
    const ThrowInfo& thrown = *reinterpret_cast<const ThrowInfo*>(info);
    if (thrown.destructor <= 0 || static_cast<std::uintptr_t>(thrown.destructor) >= size ||
        (thrown.attributes & kPureAttribute) != 0) {
        return; // a pointer, or a type without a destructor
    }
    // A member function: the object in the first argument's register.
    using Destructor = void (*)(void*);
    const auto destroy = reinterpret_cast<Destructor>(base + thrown.destructor);
    (void)guardedCall([&] { destroy(object); });
}

} // namespace pendrel
