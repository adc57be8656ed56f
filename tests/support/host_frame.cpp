#include "host_frame.h"

#include <windows.h>

#include <cstdint>

// The frame (mingw; an MSVC build of the tests has __try/__except of its own
// but no way to set registers, so it checks only the handler).
#if !defined(_MSC_VER)

// What the frame reports: [0] the registers that differed from the pattern
// (0: none), [1] whether the handler took an exception.
extern "C" void pendrel_test_host_frame(void (*body)(void*), void* context, std::uint64_t* report);
extern "C" char pendrel_test_host_landing[];

// Layout as the effect's own guard frames: 280 bytes, home space, xmm6-15 at
// 32, the eight general registers at 192, the report's address at 256. The
// pattern is 0x1000 + register number in every lane checked.
__asm__(".text\n"
        ".globl pendrel_test_host_frame\n"
        ".def pendrel_test_host_frame; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_test_host_frame\n"
        "pendrel_test_host_frame:\n"
        "    subq $280, %rsp\n"
        "    .seh_stackalloc 280\n"
        "    movq %rbx, 192(%rsp)\n    .seh_savereg %rbx, 192\n"
        "    movq %rbp, 200(%rsp)\n    .seh_savereg %rbp, 200\n"
        "    movq %rdi, 208(%rsp)\n    .seh_savereg %rdi, 208\n"
        "    movq %rsi, 216(%rsp)\n    .seh_savereg %rsi, 216\n"
        "    movq %r12, 224(%rsp)\n    .seh_savereg %r12, 224\n"
        "    movq %r13, 232(%rsp)\n    .seh_savereg %r13, 232\n"
        "    movq %r14, 240(%rsp)\n    .seh_savereg %r14, 240\n"
        "    movq %r15, 248(%rsp)\n    .seh_savereg %r15, 248\n"
        "    movaps %xmm6, 32(%rsp)\n    .seh_savexmm %xmm6, 32\n"
        "    movaps %xmm7, 48(%rsp)\n    .seh_savexmm %xmm7, 48\n"
        "    movaps %xmm8, 64(%rsp)\n    .seh_savexmm %xmm8, 64\n"
        "    movaps %xmm9, 80(%rsp)\n    .seh_savexmm %xmm9, 80\n"
        "    movaps %xmm10, 96(%rsp)\n    .seh_savexmm %xmm10, 96\n"
        "    movaps %xmm11, 112(%rsp)\n    .seh_savexmm %xmm11, 112\n"
        "    movaps %xmm12, 128(%rsp)\n    .seh_savexmm %xmm12, 128\n"
        "    movaps %xmm13, 144(%rsp)\n    .seh_savexmm %xmm13, 144\n"
        "    movaps %xmm14, 160(%rsp)\n    .seh_savexmm %xmm14, 160\n"
        "    movaps %xmm15, 176(%rsp)\n    .seh_savexmm %xmm15, 176\n"
        "    .seh_endprologue\n"
        "    movq %r8, 256(%rsp)\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    movl $0x1003, %ebx\n"
        "    movl $0x1005, %ebp\n"
        "    movl $0x1007, %edi\n"
        "    movl $0x1006, %esi\n"
        "    movl $0x100c, %r12d\n"
        "    movl $0x100d, %r13d\n"
        "    movl $0x100e, %r14d\n"
        "    movl $0x100f, %r15d\n"
        "    movl $0x1016, %edx\n    movq %rdx, %xmm6\n"
        "    movl $0x1017, %edx\n    movq %rdx, %xmm7\n"
        "    movl $0x1018, %edx\n    movq %rdx, %xmm8\n"
        "    movl $0x1019, %edx\n    movq %rdx, %xmm9\n"
        "    movl $0x101a, %edx\n    movq %rdx, %xmm10\n"
        "    movl $0x101b, %edx\n    movq %rdx, %xmm11\n"
        "    movl $0x101c, %edx\n    movq %rdx, %xmm12\n"
        "    movl $0x101d, %edx\n    movq %rdx, %xmm13\n"
        "    movl $0x101e, %edx\n    movq %rdx, %xmm14\n"
        "    movl $0x101f, %edx\n    movq %rdx, %xmm15\n"
        "    callq *%rax\n"
        // One bit per register that is not the host's any more.
        "    xorl %eax, %eax\n"
        "    cmpq $0x1003, %rbx\n    setne %al\n    movq %rax, %r10\n"
        "    cmpq $0x1005, %rbp\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x1007, %rdi\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x1006, %rsi\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x100c, %r12\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x100d, %r13\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x100e, %r14\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    cmpq $0x100f, %r15\n    setne %al\n    shlq $1, %r10\n    orq %rax, %r10\n"
        "    movq %xmm6, %r11\n    cmpq $0x1016, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm7, %r11\n    cmpq $0x1017, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm8, %r11\n    cmpq $0x1018, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm9, %r11\n    cmpq $0x1019, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm10, %r11\n    cmpq $0x101a, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm11, %r11\n    cmpq $0x101b, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm12, %r11\n    cmpq $0x101c, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm13, %r11\n    cmpq $0x101d, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm14, %r11\n    cmpq $0x101e, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq %xmm15, %r11\n    cmpq $0x101f, %r11\n    setne %al\n    shlq $1, %r10\n    orq "
        "%rax, %r10\n"
        "    movq 256(%rsp), %r8\n"
        "    movq %r10, (%r8)\n"
        "pendrel_test_host_return:\n"
        "    movq 192(%rsp), %rbx\n"
        "    movq 200(%rsp), %rbp\n"
        "    movq 208(%rsp), %rdi\n"
        "    movq 216(%rsp), %rsi\n"
        "    movq 224(%rsp), %r12\n"
        "    movq 232(%rsp), %r13\n"
        "    movq 240(%rsp), %r14\n"
        "    movq 248(%rsp), %r15\n"
        "    movaps 32(%rsp), %xmm6\n"
        "    movaps 48(%rsp), %xmm7\n"
        "    movaps 64(%rsp), %xmm8\n"
        "    movaps 80(%rsp), %xmm9\n"
        "    movaps 96(%rsp), %xmm10\n"
        "    movaps 112(%rsp), %xmm11\n"
        "    movaps 128(%rsp), %xmm12\n"
        "    movaps 144(%rsp), %xmm13\n"
        "    movaps 160(%rsp), %xmm14\n"
        "    movaps 176(%rsp), %xmm15\n"
        "    addq $280, %rsp\n"
        "    retq\n"
        ".globl pendrel_test_host_landing\n"
        "pendrel_test_host_landing:\n"
        "    movq 256(%rsp), %r8\n"
        "    movq $1, 8(%r8)\n"
        "    jmp pendrel_test_host_return\n"
        "    .seh_handler pendrel_test_host_handler, @except\n"
        ".seh_endproc\n");

// The host's handler: everything that reaches it is taken, as a host that
// guards its effects' calls takes it.
extern "C" EXCEPTION_DISPOSITION pendrel_test_host_handler(EXCEPTION_RECORD* record, void* frame,
                                                           CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    RtlUnwindEx(frame, pendrel_test_host_landing, record, nullptr, dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace pendrel::test {

HostCall callAsHost(void (*body)(void*), void* context) {
    std::uint64_t report[2] = {~std::uint64_t{0}, 0};
    pendrel_test_host_frame(body, context, report);
    return HostCall{report[0] == 0, report[1] != 0};
}

} // namespace pendrel::test

#else

namespace pendrel::test {

HostCall callAsHost(void (*body)(void*), void* context) {
    HostCall call;
    __try {
        body(context);
        call.registersIntact = true;
    } __except (EXCEPTION_EXECUTE_HANDLER) {
        call.hostHandlerTook = true;
    }
    return call;
}

} // namespace pendrel::test

#endif
