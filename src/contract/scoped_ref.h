// A scoped holder of one contract reference (a string made for one call, a
// control of the panel): released on every way out of the scope.
#pragma once

#include <utility>

namespace pendrel {

template <class T> class ScopedRef {
public:
    ScopedRef() = default;
    explicit ScopedRef(T* adopted) : object(adopted) {}
    ScopedRef(const ScopedRef&) = delete;
    ScopedRef& operator=(const ScopedRef&) = delete;
    ScopedRef(ScopedRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ScopedRef& operator=(ScopedRef&& other) noexcept {
        reset(std::exchange(other.object, nullptr));
        return *this;
    }
    ~ScopedRef() { reset(); }

    void reset(T* adopted = nullptr) {
        T* old = std::exchange(object, adopted);
        if (old != nullptr) {
            old->release();
        }
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    // For out parameters of host calls; the previous object is released first.
    T** put() {
        reset();
        return &object;
    }

private:
    T* object = nullptr;
};

} // namespace pendrel
