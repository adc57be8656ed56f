// Runs code we do not own (a plug-in's) so that nothing it throws or faults
// reaches us:
//   - a C++ exception is caught at the call, while its module is still loaded,
//     and destroyed there;
//   - a hardware exception (an access violation, an illegal instruction, a
//     division by zero, a stack overflow...) that nothing of the callee
//     handles ends the call at once: its frames are abandoned, the call counts
//     as crashed, and the caller goes on.
//
// GCC and Clang for the mingw target have no structured exception handling
// of their own, so a fault is caught by a vectored handler with a recovery
// point (see fault_guard.cpp); MSVC uses __try/__except. Limits: a hang stays
// a hang; memory the callee corrupted may fault later, outside any guard; a
// fault the callee's own handlers take, or the host's handlers above the
// guard, is theirs.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace pendrel {

enum class Called {
    returned, // it ran to its end
    threw,    // a C++ exception left it
    crashed,  // a hardware exception ended it
};

namespace detail {
// Calls `invoke(context)`, which reports `returned` or `threw` itself (the
// catch is in the caller's module: the exception object dies there, and the
// call costs nothing more than a frame).
Called runGuarded(Called (*invoke)(void*), void* context) noexcept;
} // namespace detail

// What guardedMethod answers for a call that a hardware exception ended: no
// 32-bit answer widened is ever this.
constexpr std::uint64_t kMethodCrashed = std::uint64_t{1} << 32;

// Calls method `slot` of a COM-style object (its first word points at its
// table of functions) with one pointer argument, under the guard, straight
// from the guard's frame: no trampoline of ours between, for the one call per
// audio block. Answers the callee's 32-bit result widened, or kMethodCrashed.
// A C++ exception the callee throws passes on: the caller catches it.
//
// guardedMethodReady is the same for a caller that called installFaultGuard
// before (PluginCalls does when it is made): nothing is tested on the way.
void installFaultGuard();
#if defined(_MSC_VER)
std::uint64_t guardedMethod(void* object, unsigned slot, void* argument);
inline std::uint64_t guardedMethodReady(void* object, unsigned slot, void* argument) {
    return guardedMethod(object, slot, argument);
}
#else
namespace detail {
// Set while the process-wide handlers are in place.
extern std::atomic<bool> handlersIn;
// The guard's frame for one method (fault_guard.cpp).
extern "C" std::uint64_t pendrel_guarded_method(void* object, unsigned slot,
                                                void* argument) noexcept(false);
} // namespace detail

inline std::uint64_t guardedMethod(void* object, unsigned slot, void* argument) {
    if (__builtin_expect(!detail::handlersIn.load(std::memory_order_acquire), 0)) {
        installFaultGuard();
    }
    return detail::pendrel_guarded_method(object, slot, argument);
}
// Inline, so that the audio block calls the guard's frame itself.
inline std::uint64_t guardedMethodReady(void* object, unsigned slot, void* argument) {
    return detail::pendrel_guarded_method(object, slot, argument);
}
#endif

// Calls `call()` under the guard; `call` itself is ours (a lambda around the
// foreign call) and must not let anything but the callee's throws escape.
template <class Call> Called guardedCall(Call&& call) noexcept {
    using Target = std::remove_reference_t<Call>;
    return detail::runGuarded(
        [](void* context) noexcept {
            try {
                (*static_cast<Target*>(context))();
                return Called::returned;
            } catch (...) {
                // Destroyed here, while its module is loaded.
                return Called::threw;
            }
        },
        static_cast<void*>(&call));
}

} // namespace pendrel
