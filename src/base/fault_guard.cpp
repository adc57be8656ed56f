// How a fault inside a guarded call comes back to the guard.
//
// MSVC: __try/__except around the call, which sees only what the callee's own
// handlers left.
//
// GCC and Clang for mingw (no __try): each guarded call is made from a small
// frame of our own with unwind data (pendrel_guarded_frame). A vectored handler
// sees a hardware exception first. When the thread is inside a guard and no
// frame of another module between the fault and the guard has a handler of
// its own, it unwinds the thread's context, as the system's own dispatch
// would, up to the guard's frame, and lets the thread continue there at a
// landing that reports the crash. The faulted call's frames are abandoned,
// not unwound (nothing of the callee runs any more). When a frame on the way
// does have a handler (copy protection and a compiler's own exception tables
// raise and take exceptions on purpose), the fault is left to it; if nothing
// takes it after all, the unhandled-exception filter ends the call the same
// way, before the process would end. That filter chains to the one installed
// before ours for every fault outside a guard. A guard costs a call and no
// state: the audio thread pays nothing per block that it can measure.
#include "base/fault_guard.h"

#include <malloc.h> // _resetstkoflw
#include <windows.h>

#include <atomic>

namespace pendrel {
namespace detail {

namespace {

static_assert(static_cast<int>(Called::returned) == 0 && static_cast<int>(Called::threw) == 1 &&
                  static_cast<int>(Called::crashed) == 2,
              "the landing answers 2");

bool isFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return true;
    default:
        // Breakpoints, single steps, guard pages, C++ and other software
        // exceptions are not faults: their raisers expect to see them.
        return false;
    }
}

} // namespace

// Once a guarded call has ended, on its thread's stack as the call found it.
// A stack overflow used the guard page at the stack's end, and the system
// does not put it back: a second overflow on the thread would then end the
// process instead of raising an exception. The runtime's reset puts it back.
extern "C" void pendrel_after_fault(DWORD code) noexcept {
    if (code == EXCEPTION_STACK_OVERFLOW) {
        _resetstkoflw();
    }
}
#if defined(_MSC_VER)
inline void afterFault(DWORD code) {
    pendrel_after_fault(code);
}
#endif

#if defined(_MSC_VER)

// Which faults end a guarded call; `code` keeps the one that did.
int takesFault(DWORD fault, DWORD& code) {
    code = fault;
    return isFault(fault) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

Called runGuarded(Called (*invoke)(void*), void* context) noexcept {
    Called outcome = Called::returned;
    DWORD code = 0;
    __try {
        outcome = invoke(context);
    } __except (takesFault(GetExceptionCode(), code)) {
        afterFault(code);
        outcome = Called::crashed;
    }
    return outcome;
}

} // namespace detail

std::uint64_t guardedMethod(void* object, unsigned slot, void* argument) {
    using Method = std::int32_t (*)(void*, void*); // x64 has one calling convention
    const Method method = (*static_cast<Method* const*>(object))[slot];
    std::uint64_t answer = kMethodCrashed;
    DWORD code = 0;
    __try {
        answer = static_cast<std::uint32_t>(method(object, argument));
    } __except (detail::takesFault(GetExceptionCode(), code)) {
        detail::afterFault(code);
        answer = kMethodCrashed;
    }
    return answer;
}

namespace detail {

#else

// The recovery point: a call made from a frame of fixed shape. After a fault
// the stack is unwound, in the thread's context, from the faulting frame up to
// this frame's return address, which gives back the guard's registers exactly
// as the call left them; the thread then continues at the landing, which
// answers `crashed` where a call that ended answers what `invoke` did (after
// pendrel_after_fault, with the fault's code the handler put in ecx).
// Nothing is stored per call.
extern "C" Called pendrel_guarded_frame(Called (*invoke)(void*), void* context) noexcept;
extern "C" char pendrel_guarded_return[];
extern "C" char pendrel_guarded_landing[];

__asm__(".text\n"
        ".globl pendrel_guarded_frame\n"
        ".def pendrel_guarded_frame; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_guarded_frame\n"
        "pendrel_guarded_frame:\n"
        "    subq $40, %rsp\n" // the callee's home space, and the stack aligned
        "    .seh_stackalloc 40\n"
        "    .seh_endprologue\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    callq *%rax\n"
        ".globl pendrel_guarded_return\n"
        "pendrel_guarded_return:\n"
        "    nop\n" // no epilogue straight after a call
        "    addq $40, %rsp\n"
        "    retq\n"
        ".globl pendrel_guarded_landing\n"
        "pendrel_guarded_landing:\n"
        "    callq pendrel_after_fault\n" // the fault's code in ecx
        "    movl $2, %eax\n"             // Called::crashed
        "    addq $40, %rsp\n"
        "    retq\n"
        ".seh_endproc\n");

// The same for one method of an object, called from the frame itself: the
// frame loads the function from the object's table. The answer comes back
// widened from 32 bits, the landing's is kMethodCrashed.
extern "C" char pendrel_method_return[];
extern "C" char pendrel_method_landing[];

__asm__(".text\n"
        ".globl pendrel_guarded_method\n"
        ".def pendrel_guarded_method; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_guarded_method\n"
        "pendrel_guarded_method:\n"
        "    subq $40, %rsp\n"
        "    .seh_stackalloc 40\n"
        "    .seh_endprologue\n"
        "    movq (%rcx), %rax\n" // the object's table
        "    movl %edx, %r9d\n"
        "    movq %r8, %rdx\n"
        "    callq *(%rax,%r9,8)\n"
        ".globl pendrel_method_return\n"
        "pendrel_method_return:\n"
        "    movl %eax, %eax\n" // widened: never kMethodCrashed
        "    addq $40, %rsp\n"
        "    retq\n"
        ".globl pendrel_method_landing\n"
        "pendrel_method_landing:\n"
        "    callq pendrel_after_fault\n"  // the fault's code in ecx
        "    movabsq $0x100000000, %rax\n" // kMethodCrashed
        "    addq $40, %rsp\n"
        "    retq\n"
        ".seh_endproc\n");

namespace {

// The process-wide part: the two handlers, installed at the first guard and
// taken away when this module goes.
class FaultHandlers {
public:
    FaultHandlers();
    ~FaultHandlers();
    FaultHandlers(const FaultHandlers&) = delete;
    FaultHandlers& operator=(const FaultHandlers&) = delete;

    HMODULE module() const { return self; }

    static LONG CALLBACK onException(EXCEPTION_POINTERS* info);
    static LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info);

private:
    void* vectored = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER chained = nullptr;
    HMODULE self = nullptr;
};

std::atomic<FaultHandlers*> handlers{nullptr}; // set once the first guard made them

void install() {
    static FaultHandlers instance;
}
} // namespace

std::atomic<bool> handlersIn{false};

namespace {

bool onThisStack(DWORD64 address) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return address >= low && address + 8 <= high;
}

enum class Walk {
    guarded,    // `context` is now the innermost guard's, at its call's return
    notGuarded, // no guard on this thread's stack above the fault
    handled,    // a frame of another module on the way has a handler of its own
};

// Unwinds `context` from the fault towards the innermost guard. Our own frames
// (GCC's tables) never take a hardware exception; another module's handler is
// left to take it unless `pastHandlers`.
Walk unwindToGuard(CONTEXT& context, bool pastHandlers) {
    const auto guardReturn = reinterpret_cast<DWORD64>(&pendrel_guarded_return);
    const auto methodReturn = reinterpret_cast<DWORD64>(&pendrel_method_return);
    const HMODULE ours = handlers.load(std::memory_order_acquire)->module();
    for (int frames = 0; frames < 4096; ++frames) {
        if (context.Rip == guardReturn || context.Rip == methodReturn) {
            return Walk::guarded;
        }
        if (context.Rip == 0 || !onThisStack(context.Rsp)) {
            return Walk::notGuarded;
        }
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (entry == nullptr) {
            // A leaf: its return address is on top of the stack.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        const PEXCEPTION_ROUTINE handler =
            RtlVirtualUnwind(UNW_FLAG_EHANDLER, imageBase, context.Rip, entry, &context,
                             &handlerData, &establisher, nullptr);
        if (!pastHandlers && handler != nullptr && reinterpret_cast<HMODULE>(imageBase) != ours) {
            return Walk::handled;
        }
    }
    return Walk::notGuarded;
}

// Continues the faulted thread at the innermost guard's landing, when there is
// one to reach.
bool resumeAtGuard(EXCEPTION_POINTERS* info, bool pastHandlers) {
    if (!isFault(info->ExceptionRecord->ExceptionCode)) {
        return false;
    }
    CONTEXT context = *info->ContextRecord;
    if (unwindToGuard(context, pastHandlers) != Walk::guarded) {
        return false;
    }
    // Each frame has the landing that answers as its caller expects.
    context.Rip = context.Rip == reinterpret_cast<DWORD64>(&pendrel_method_return)
                      ? reinterpret_cast<DWORD64>(&pendrel_method_landing)
                      : reinterpret_cast<DWORD64>(&pendrel_guarded_landing);
    // For the landing's pendrel_after_fault: a register the returning call
    // would have left undefined.
    context.Rcx = info->ExceptionRecord->ExceptionCode;
    *info->ContextRecord = context;
    return true;
}

} // namespace

FaultHandlers::FaultHandlers() {
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&pendrel_guarded_frame), &self);
    handlers.store(this, std::memory_order_release);
    vectored = AddVectoredExceptionHandler(1, &FaultHandlers::onException);
    chained = SetUnhandledExceptionFilter(&FaultHandlers::onUnhandled);
    handlersIn.store(true, std::memory_order_release);
}

FaultHandlers::~FaultHandlers() {
    // Nothing of ours may be called once this module is gone.
    if (vectored != nullptr) {
        RemoveVectoredExceptionHandler(vectored);
    }
    if (SetUnhandledExceptionFilter(chained) != &FaultHandlers::onUnhandled) {
        // Someone installed theirs over ours since: theirs stays.
        SetUnhandledExceptionFilter(SetUnhandledExceptionFilter(nullptr));
    }
    handlers.store(nullptr, std::memory_order_release);
    handlersIn.store(false, std::memory_order_release);
}

LONG CALLBACK FaultHandlers::onException(EXCEPTION_POINTERS* info) {
    if (handlers.load(std::memory_order_acquire) == nullptr || !resumeAtGuard(info, false)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG WINAPI FaultHandlers::onUnhandled(EXCEPTION_POINTERS* info) {
    FaultHandlers* self = handlers.load(std::memory_order_acquire);
    if (self == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Every handler on the way declined it: the guard takes it after all.
    if (resumeAtGuard(info, true)) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return self->chained != nullptr ? self->chained(info) : EXCEPTION_CONTINUE_SEARCH;
}

namespace {
// The first guard of the process: out of the way of every later one, which
// is a test and a jump.
__attribute__((noinline)) Called installAndRun(Called (*invoke)(void*), void* context) noexcept {
    install();
    return pendrel_guarded_frame(invoke, context);
}
} // namespace

Called runGuarded(Called (*invoke)(void*), void* context) noexcept {
    if (__builtin_expect(handlers.load(std::memory_order_acquire) == nullptr, 0)) {
        return installAndRun(invoke, context);
    }
    return pendrel_guarded_frame(invoke, context);
}

#endif

} // namespace detail

void installFaultGuard() {
#if !defined(_MSC_VER)
    detail::install();
#endif
}

} // namespace pendrel
