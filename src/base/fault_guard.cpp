// What the guard takes, and how a call it ended comes back.
//
// The system dispatches a structured exception frame by frame from the one
// that raised it: vectored handlers first, then each frame's own handler, the
// callee's frames before the guard's. So when the guard's handler is asked,
// nothing of the callee took the exception. The guard then takes it, but for
// a C++ exception of our own runtime, which a catch of ours right above the
// guard takes (our runtime raises its throws as structured exceptions too).
//
// MSVC: __try/__except around the call, with the same filter.
//
// GCC and Clang for mingw (no __try): each guarded call is made from a small
// frame of ours in assembler (guard_frames.cpp) whose unwind data names
// pendrel_guard_handler as its exception handler. Taking an exception, the
// handler has the system unwind the stack to the frame (RtlUnwindEx: the
// frames between run their own unwind handlers, as under __try/__except) and
// continue at the frame's landing, which answers `threw` or `crashed`. The
// frame saves the caller's nonvolatile registers and the landing puts them
// back itself: callee frames without unwind data (hand-written assembler,
// generated code) may have changed them without the unwind knowing. When such
// a frame lies between the fault and the guard (other than the faulting frame
// itself, which may be a leaf), the system's walk up the stack was a guess:
// then nothing between is unwound, and the thread continues at the landing at
// once.
#include "base/fault_guard.h"

#include "base/foreign_throw.h"

#include <malloc.h> // _resetstkoflw
#include <windows.h>

namespace pendrel {
namespace detail {

namespace {

// Our own runtime's C++ exceptions ("GCC" and a kind in the code's top byte):
// the catch that waits for them is ours, above the guard.
constexpr DWORD kOwnRuntimeMask = 0xF0FFFFFF;
constexpr DWORD kOwnRuntimeCode = 0x20474343;

bool takesException(DWORD code) {
    if ((code & kOwnRuntimeMask) == kOwnRuntimeCode) {
        return false;
    }
    // Everything else that reaches the guard would otherwise end the process
    // or be taken by a handler of the host's: faults, stack overflows, other
    // runtimes' C++ exceptions, breakpoints left in a released build...
    return true;
}

// What a landing is handed: the exception's code, and whether it was a C++
// exception (the call threw) or anything else (it crashed).
constexpr unsigned kOutcomeShift = 32;
std::uint64_t landingValue(const EXCEPTION_RECORD& record) {
    const Called outcome = isMsvcThrow(record) ? Called::threw : Called::crashed;
    return (static_cast<std::uint64_t>(outcome) << kOutcomeShift) | record.ExceptionCode;
}

// Once a guarded call has ended, on its thread's stack as the call found it.
// A stack overflow used the guard page at the stack's end, and the system
// does not put it back: a second overflow on the thread would then end the
// process instead of raising an exception. The runtime's reset puts it back.
Called settleLanding(std::uint64_t value) {
    if (static_cast<DWORD>(value) == EXCEPTION_STACK_OVERFLOW) {
        _resetstkoflw();
    }
    return static_cast<Called>(value >> kOutcomeShift);
}

} // namespace

#if defined(_MSC_VER)

namespace {
// The filter: runs before the stack is unwound, while a thrown object is
// still where its thrower left it.
int filter(EXCEPTION_POINTERS* info, std::uint64_t& value) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (!takesException(record.ExceptionCode)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    destroyMsvcThrown(record);
    value = landingValue(record);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

Called runGuarded(Called (*invoke)(void*), void* context) noexcept {
    Called outcome = Called::returned;
    std::uint64_t value = 0;
    __try {
        outcome = invoke(context);
    } __except (filter(GetExceptionInformation(), value)) {
        outcome = settleLanding(value);
    }
    return outcome;
}

} // namespace detail

std::uint64_t guardedMethod(void* object, unsigned slot, void* argument) {
    using Method = std::int32_t (*)(void*, void*); // x64 has one calling convention
    const Method method = (*static_cast<Method* const*>(object))[slot];
    std::uint64_t answer = kMethodCrashed;
    std::uint64_t value = 0;
    __try {
        answer = static_cast<std::uint32_t>(method(object, argument));
    } __except (detail::filter(GetExceptionInformation(), value)) {
        answer = detail::settleLanding(value) == Called::threw ? kMethodThrew : kMethodCrashed;
    }
    return answer;
}

#else

namespace {

bool onThisStack(DWORD64 address, ULONG_PTR low, ULONG_PTR high) {
    return address >= low && address + 8 <= high && (address & 7) == 0;
}

// Whether the stack from the exception up to the guard's frame can be unwound
// frame by frame: every frame but the first has unwind data. Walks `walk`, a
// copy of the exception's context.
bool unwindable(CONTEXT& walk, DWORD64 guardFrame) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    for (int frame = 0; frame < 4096; ++frame) {
        if (!onThisStack(walk.Rsp, low, high) || walk.Rsp > guardFrame) {
            return false;
        }
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(walk.Rip, &imageBase, nullptr);
        if (entry == nullptr) {
            if (frame > 0) {
                return false; // not a leaf: its return address is a guess
            }
            walk.Rip = *reinterpret_cast<const DWORD64*>(walk.Rsp);
            walk.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, walk.Rip, entry, &walk, &handlerData,
                         &establisher, nullptr);
        if (establisher == guardFrame) {
            return true;
        }
    }
    return false;
}

} // namespace

// The landings (guard_frames.cpp) call these with what the handler passed.
extern "C" Called pendrel_frame_landed(std::uint64_t value) noexcept {
    return settleLanding(value);
}
extern "C" std::uint64_t pendrel_method_landed(std::uint64_t value) noexcept {
    return settleLanding(value) == Called::threw ? kMethodThrew : kMethodCrashed;
}

// The exception handler of both guard frames. Their handler data is the
// image-relative address of the frame's landing.
extern "C" EXCEPTION_DISPOSITION pendrel_guard_handler(EXCEPTION_RECORD* record, void* frame,
                                                       CONTEXT* context,
                                                       DISPATCHER_CONTEXT* dispatch) noexcept {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        !takesException(record->ExceptionCode)) {
        return ExceptionContinueSearch;
    }
    // Before anything is unwound: the thrower's frame still holds its object.
    destroyMsvcThrown(*record);
    const auto landing = reinterpret_cast<void*>(dispatch->ImageBase +
                                                 *static_cast<const DWORD*>(dispatch->HandlerData));
    const std::uint64_t value = landingValue(*record);
    // The dispatcher's own copy of the context serves as room to work in: its
    // walk ends here. Nothing of the size of a context goes on a stack that
    // may have just overflowed.
    CONTEXT* room = dispatch->ContextRecord;
    if (room != context) {
        *room = *context;
    }
    if (unwindable(*room, reinterpret_cast<DWORD64>(frame))) {
        RtlUnwindEx(frame, landing, record, reinterpret_cast<void*>(value), room,
                    dispatch->HistoryTable);
    } else {
        // The frames between cannot be told apart: they are left as they are.
        // Only what the landing needs is restored (the exception's context may
        // name extended state this copy does not carry).
        room->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        room->Rsp = reinterpret_cast<DWORD64>(frame);
        room->Rip = reinterpret_cast<DWORD64>(landing);
        room->Rax = value;
        RtlRestoreContext(room, nullptr);
    }
    return ExceptionContinueSearch; // neither returns
}

// The recovery point (guard_frames.cpp).
extern "C" Called pendrel_guarded_frame(Called (*invoke)(void*), void* context) noexcept;

Called runGuarded(Called (*invoke)(void*), void* context) noexcept {
    return pendrel_guarded_frame(invoke, context);
}

} // namespace detail

#endif

} // namespace pendrel
