// The reference count of the host's own contract objects. Each object starts
// with the one reference of whoever made it; the last release deletes it.
#pragma once

#include "contract/runknown.h"

#include <atomic>

namespace host {

template <class Face> class HostObject : public Face {
public:
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    int32_t queryInterface(const void*, void** object) override {
        if (object != nullptr) {
            *object = nullptr;
        }
        return pendrel::kNoInterfaceResult;
    }
    int32_t addRef() override { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t release() override {
        const int32_t remaining = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }
    int32_t references() const { return count.load(std::memory_order_relaxed); }

protected:
    virtual ~HostObject() = default;

private:
    std::atomic<int32_t> count{1};
};

} // namespace host
