// What our frames leave when a handler above them unwinds the stack for an
// exception that is not our runtime's (a host's own handler taking a fault in
// its own code while we called it): the unwind passes our frames without
// running their destructors, since our runtime's frames only take part in its
// own exceptions. A scope run through `undoOnForeignUnwind` gets a say: as
// such an unwind passes its frame, `undo` runs, and can put back what the
// scope's destructors would have (a lock's depth, a flag, a count).
//
// `undo` runs inside the unwind: it must not throw, wait or call foreign code.
// Our runtime's own exceptions run the destructors as usual and never `undo`.
#pragma once

#include <type_traits>

namespace pendrel {

namespace detail {
void runWithUndo(void (*body)(void*), void (*undo)(void*), void* context) noexcept(false);
} // namespace detail

template <class Body, class Undo> void undoOnForeignUnwind(Body&& body, Undo&& undo) {
    struct Both {
        std::remove_reference_t<Body>& body;
        std::remove_reference_t<Undo>& undo;
    } both{body, undo};
    detail::runWithUndo([](void* context) { static_cast<Both*>(context)->body(); },
                        [](void* context) noexcept { static_cast<Both*>(context)->undo(); }, &both);
}

} // namespace pendrel
