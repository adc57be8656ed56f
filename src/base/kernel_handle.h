// One Win32 kernel handle (an event, a section, a process, a timer), closed
// when its holder ends. Null and INVALID_HANDLE_VALUE both mean none, so the
// results of CreateEvent and CreateFile can be held alike.
#pragma once

#include <windows.h>

namespace pendrel {

class KernelHandle {
public:
    KernelHandle() = default;
    explicit KernelHandle(HANDLE owned) : handle(owned == INVALID_HANDLE_VALUE ? nullptr : owned) {}
    ~KernelHandle() { reset(); }
    KernelHandle(KernelHandle&& other) noexcept : handle(other.release()) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    HANDLE get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

    // The handle is the caller's from now on.
    HANDLE release() {
        HANDLE given = handle;
        handle = nullptr;
        return given;
    }
    void reset(HANDLE owned = nullptr) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
        handle = owned == INVALID_HANDLE_VALUE ? nullptr : owned;
    }

private:
    HANDLE handle = nullptr;
};

} // namespace pendrel
