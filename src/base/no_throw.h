// Entry points that the host or a plug-in calls must not let a C++ exception
// (allocation failure included) cross into code that cannot handle it.
#pragma once

namespace pendrel {

template <class Body> void noThrow(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace pendrel
