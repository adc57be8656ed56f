// Runs code we do not own (a plug-in's) so that nothing it throws or faults
// reaches us or the host:
//   - a C++ exception is caught at the call, while its module is still loaded,
//     and destroyed there, whichever compiler's runtime threw it (ours, or
//     Microsoft's, which raises it as a structured exception);
//   - a hardware exception (an access violation, an illegal instruction, a
//     division by zero, a stack overflow...) or any other structured exception
//     that nothing of the callee takes ends the call: the frames between are
//     unwound by the system, as MSVC's __try/__except unwinds them (their own
//     unwind handlers run: destructors, unlocks), and the call counts as
//     crashed.
//
// The guard is an exception handler on a frame of ours right around the call,
// reached in the order the system dispatches: the callee's own handlers first,
// then ours; never a handler of the host's above us. Nothing is process-wide
// and nothing is stored per call. Limits: a hang stays a hang; memory the
// callee corrupted may fault later, outside any guard; faults on the callee's
// own threads, timers and window procedures happen outside our calls.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pendrel {

enum class Called {
    returned, // it ran to its end
    threw,    // a C++ exception left it
    crashed,  // a hardware exception (or another structured exception) ended it
};

namespace detail {
// Calls `invoke(context)`, which reports `returned` or `threw` itself for
// exceptions of our own runtime (their catch is in the caller's module: the
// exception object dies there, and the call costs nothing more than a frame).
Called runGuarded(Called (*invoke)(void*), void* context) noexcept;
} // namespace detail

// What guardedMethod answers for a call that did not return: no 32-bit answer
// widened is ever one of these.
constexpr std::uint64_t kMethodCrashed = std::uint64_t{1} << 32;
constexpr std::uint64_t kMethodThrew = kMethodCrashed + 1; // another runtime's C++ exception

// Calls method `slot` of a COM-style object (its first word points at its
// table of functions) with one pointer argument, under the guard, straight
// from the guard's frame: no trampoline of ours between, for the one call per
// audio block. Answers the callee's 32-bit result widened, kMethodThrew or
// kMethodCrashed. A C++ exception of our own runtime passes on: the caller
// catches it.
#if defined(_MSC_VER)
std::uint64_t guardedMethod(void* object, unsigned slot, void* argument);
#else
namespace detail {
// The guard's frame for one method (guard_frames.cpp).
extern "C" std::uint64_t pendrel_guarded_method(void* object, unsigned slot,
                                                void* argument) noexcept(false);
} // namespace detail
// Inline, so that the audio block calls the guard's frame itself.
inline std::uint64_t guardedMethod(void* object, unsigned slot, void* argument) {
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
