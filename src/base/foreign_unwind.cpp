#include "base/foreign_unwind.h"

#include <windows.h>

namespace pendrel {
namespace detail {

#if defined(_MSC_VER)

namespace {
// Noted as the search passes, read as the unwind comes back through: only
// for what destructors built without /EHa do not run for.
thread_local bool cxxUnwinding = false;
int note(DWORD code) {
    cxxUnwinding = code == 0xE06D7363;
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

void runWithUndo(void (*body)(void*), void (*undo)(void*), void* context) {
    __try {
        __try {
            body(context);
        } __finally {
            if (AbnormalTermination() && !cxxUnwinding) {
                undo(context);
            }
        }
    } __except (note(GetExceptionCode())) {
    }
}

#else

namespace {
// Our runtime's C++ exceptions ("GCC" and a kind in the top byte): their
// unwind runs our destructors itself.
bool ownRuntimes(DWORD code) {
    return (code & 0xF0FFFFFF) == 0x20474343;
}
} // namespace

// The frame: the body called from a frame whose unwind data names
// pendrel_undo_handler; `undo` and `context` lie at 32 and 40 above the
// frame's stack pointer, where the handler finds them.
extern "C" void pendrel_undo_frame(void (*body)(void*), void (*undo)(void*), void* context);
__asm__(".text\n"
        ".globl pendrel_undo_frame\n"
        ".def pendrel_undo_frame; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_undo_frame\n"
        "pendrel_undo_frame:\n"
        "    subq $56, %rsp\n"
        "    .seh_stackalloc 56\n"
        "    .seh_endprologue\n"
        "    movq %rdx, 32(%rsp)\n"
        "    movq %r8, 40(%rsp)\n"
        "    movq %rcx, %rax\n"
        "    movq %r8, %rcx\n"
        "    callq *%rax\n"
        "    nop\n" // no epilogue straight after a call
        "    addq $56, %rsp\n"
        "    retq\n"
        "    .seh_handler pendrel_undo_handler, @unwind\n"
        ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION pendrel_undo_handler(EXCEPTION_RECORD* record, void* frame,
                                                      CONTEXT*, DISPATCHER_CONTEXT*) noexcept {
    const DWORD flags = record->ExceptionFlags;
    if ((flags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 &&
        (flags & EXCEPTION_TARGET_UNWIND) == 0 && !ownRuntimes(record->ExceptionCode)) {
        auto* const slots = static_cast<void**>(frame);
        const auto undo = reinterpret_cast<void (*)(void*)>(slots[4]);
        undo(slots[5]);
    }
    return ExceptionContinueSearch;
}

void runWithUndo(void (*body)(void*), void (*undo)(void*), void* context) {
    pendrel_undo_frame(body, undo, context);
}

#endif

} // namespace detail
} // namespace pendrel
