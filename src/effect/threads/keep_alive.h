// Keeps an object alive for a scope: a host may release the effect from inside
// a nested message loop (a modal dialog, a plug-in's licence window) that runs
// in the middle of one of our calls.
#pragma once

#include "contract/runknown.h"

namespace pendrel {

class KeepAlive {
public:
    // An object whose last reference is gone is ending on this thread (its
    // windows see their last messages then): it is not held again.
    explicit KeepAlive(CRUnknown& held) : object(held.references() > 0 ? &held : nullptr) {
        if (object != nullptr) {
            object->addRef();
        }
    }
    ~KeepAlive() {
        if (object != nullptr) {
            object->release();
        }
    }
    KeepAlive(KeepAlive&& other) noexcept : object(other.object) { other.object = nullptr; }
    KeepAlive(const KeepAlive& other) : object(other.object) {
        if (object != nullptr) {
            object->addRef();
        }
    }
    KeepAlive& operator=(const KeepAlive&) = delete;
    KeepAlive& operator=(KeepAlive&&) = delete;

    // For a scope that an unwind of another runtime's passes without running
    // this destructor (base/foreign_unwind.h): the reference goes back now,
    // unless it is the last one (an object never ends inside someone's unwind:
    // it stays).
    void letGoUnwound() noexcept {
        if (object != nullptr && object->references() > 1) {
            object->release();
        }
        object = nullptr;
    }

private:
    CRUnknown* object;
};

} // namespace pendrel
