// One kernel handle, closed when its holder goes.
#pragma once

#include <windows.h>

#include <utility>

namespace pendrel::remote {

// Folds the two failure values of Win32 calls, null and INVALID_HANDLE_VALUE, into null, so one
// bool test serves CreateEventW and CreateFileW alike. Moving empties the source, which keeps a
// handle from being closed twice.
class ScopedHandle {
public:
    ScopedHandle() = default;
    // Takes the handle (null and INVALID_HANDLE_VALUE hold nothing).
    explicit ScopedHandle(HANDLE handle)
        : held(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(ScopedHandle&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        // Without this test a self-move would close the handle it should keep.
        if (this != &other) {
            reset();
            held = std::exchange(other.held, nullptr);
        }
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return held; }
    explicit operator bool() const { return held != nullptr; }
    // The caller must close the handle from here on.
    HANDLE release() { return std::exchange(held, nullptr); }
    void reset() {
        if (held != nullptr) {
            CloseHandle(held);
            held = nullptr;
        }
    }

private:
    HANDLE held = nullptr;
};

} // namespace pendrel::remote
