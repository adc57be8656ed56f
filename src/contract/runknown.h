// The reference-counted base of every object that crosses the host boundary.
#pragma once

#include <atomic>
#include <cstdint>

namespace pendrel {

// Answer of every queryInterface in the host contract: the host never navigates
// between faces, it is handed each face where it needs it.
constexpr int32_t kNoInterfaceResult = static_cast<int32_t>(0x80004002u);

// Table order is binding (the host calls by position). No destructor here: an
// interface pointer never deletes an object, only release() ends a life.
class RUnknown {
public:
    virtual int32_t queryInterface(const void* iid, void** object) = 0; // 0
    virtual int32_t addRef() = 0;                                       // 1
    virtual int32_t release() = 0;                                      // 2
};

// The one implementation of the count. Every object of ours that the host sees
// derives from it first; classes with several contract faces forward each face's
// RUnknown operations here, so all faces share this one count.
class CRUnknown : public RUnknown {
public:
    CRUnknown() = default;
    CRUnknown(const CRUnknown&) = delete;
    CRUnknown& operator=(const CRUnknown&) = delete;

    int32_t queryInterface(const void* iid, void** object) override;
    int32_t addRef() override;
    int32_t release() override;
    virtual ~CRUnknown() = default;

    // The current count; for diagnostics and tests only (racy by nature).
    int32_t references() const { return refCount.load(std::memory_order_relaxed); }

protected:
    // The last reference is gone (on the thread that gave it back). Objects
    // whose end must happen on a thread of their choosing take it from here.
    virtual void lastReferenceGone() { delete this; }

private:
    std::atomic<int32_t> refCount{1};
};

} // namespace pendrel
