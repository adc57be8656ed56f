// A call made as a careful host makes its calls into an effect: from a frame
// of the host's own with an exception handler that takes whatever reaches it
// (hosts guard their effects' calls so), and with every register a callee must
// give back set to a pattern of the host's, checked when the call returns.
// For a test, "the host's handler took it" means an exception got past the
// effect's own guards, and "registers changed" that a fault was recovered
// from with the plug-in's registers instead of the host's.
#pragma once

#include <type_traits>

namespace pendrel::test {

struct HostCall {
    bool registersIntact = false; // every nonvolatile register was the host's again
    bool hostHandlerTook = false; // the host's handler took an exception
};

HostCall callAsHost(void (*body)(void*), void* context);

template <class Body> HostCall callAsHost(Body&& body) {
    using Target = std::remove_reference_t<Body>;
    return callAsHost([](void* context) { (*static_cast<Target*>(context))(); },
                      static_cast<void*>(&body));
}

} // namespace pendrel::test
