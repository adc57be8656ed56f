#include "contract/runknown.h"

namespace pendrel {

int32_t CRUnknown::queryInterface(const void*, void**) {
    return kNoInterfaceResult;
}

int32_t CRUnknown::addRef() {
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CRUnknown::release() {
    // acq_rel: the thread that destroys must see every write made by the
    // threads that dropped their references before it.
    const int32_t remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
        lastReferenceGone();
    }
    return remaining;
}

} // namespace pendrel
