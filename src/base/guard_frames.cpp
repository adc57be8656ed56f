// The guard's two frames for GCC and Clang on mingw, which have no __try: a
// call made from a frame of fixed shape whose unwind data names the guard's
// exception handler (fault_guard.cpp) and, as its handler data, the frame's
// landing. MSVC builds use __try/__except instead (fault_guard.cpp).
//
// Each frame saves every register the caller may expect back (rbx, rbp, rdi,
// rsi, r12-r15, xmm6-xmm15) in its prologue, with unwind data for each. A call
// that returns gives them back itself; the landing, where the thread continues
// once the handler took an exception, reloads them from the frame: whatever
// the callee did to them, the caller finds its own. The landing hands the
// handler's value (rax, put there by the unwind) to a function of
// fault_guard.cpp that answers for the frame.
#if !defined(_MSC_VER)

// Frame layout (264 bytes below the return address, 16-aligned inside):
//   0..31 the callee's home space, 32..191 xmm6-xmm15, 192..255 the eight
//   general registers.
#define PENDREL_SAVE_ONE(reg, at)                                                                  \
    "    movq %" reg ", " at "(%rsp)\n    .seh_savereg %" reg ", " at "\n"
#define PENDREL_SAVE_XMM(reg, at)                                                                  \
    "    movaps %" reg ", " at "(%rsp)\n    .seh_savexmm %" reg ", " at "\n"
#define PENDREL_ALLOCATE "    subq $264, %rsp\n    .seh_stackalloc 264\n"
#define PENDREL_END_PROLOGUE "    .seh_endprologue\n"
#define PENDREL_LOAD_ONE(reg, at) "    movq " at "(%rsp), %" reg "\n"
#define PENDREL_LOAD_XMM(reg, at) "    movaps " at "(%rsp), %" reg "\n"

#define PENDREL_SAVE_ALL                                                                           \
    PENDREL_ALLOCATE                                                                               \
    PENDREL_SAVE_ONE("rbx", "192")                                                                 \
    PENDREL_SAVE_ONE("rbp", "200")                                                                 \
    PENDREL_SAVE_ONE("rdi", "208")                                                                 \
    PENDREL_SAVE_ONE("rsi", "216")                                                                 \
    PENDREL_SAVE_ONE("r12", "224")                                                                 \
    PENDREL_SAVE_ONE("r13", "232")                                                                 \
    PENDREL_SAVE_ONE("r14", "240")                                                                 \
    PENDREL_SAVE_ONE("r15", "248")                                                                 \
    PENDREL_SAVE_XMM("xmm6", "32")                                                                 \
    PENDREL_SAVE_XMM("xmm7", "48")                                                                 \
    PENDREL_SAVE_XMM("xmm8", "64")                                                                 \
    PENDREL_SAVE_XMM("xmm9", "80")                                                                 \
    PENDREL_SAVE_XMM("xmm10", "96")                                                                \
    PENDREL_SAVE_XMM("xmm11", "112")                                                               \
    PENDREL_SAVE_XMM("xmm12", "128")                                                               \
    PENDREL_SAVE_XMM("xmm13", "144")                                                               \
    PENDREL_SAVE_XMM("xmm14", "160")                                                               \
    PENDREL_SAVE_XMM("xmm15", "176")                                                               \
    PENDREL_END_PROLOGUE

#define PENDREL_LOAD_ALL                                                                           \
    PENDREL_LOAD_ONE("rbx", "192")                                                                 \
    PENDREL_LOAD_ONE("rbp", "200")                                                                 \
    PENDREL_LOAD_ONE("rdi", "208")                                                                 \
    PENDREL_LOAD_ONE("rsi", "216")                                                                 \
    PENDREL_LOAD_ONE("r12", "224")                                                                 \
    PENDREL_LOAD_ONE("r13", "232")                                                                 \
    PENDREL_LOAD_ONE("r14", "240")                                                                 \
    PENDREL_LOAD_ONE("r15", "248")                                                                 \
    PENDREL_LOAD_XMM("xmm6", "32")                                                                 \
    PENDREL_LOAD_XMM("xmm7", "48")                                                                 \
    PENDREL_LOAD_XMM("xmm8", "64")                                                                 \
    PENDREL_LOAD_XMM("xmm9", "80")                                                                 \
    PENDREL_LOAD_XMM("xmm10", "96")                                                                \
    PENDREL_LOAD_XMM("xmm11", "112")                                                               \
    PENDREL_LOAD_XMM("xmm12", "128")                                                               \
    PENDREL_LOAD_XMM("xmm13", "144")                                                               \
    PENDREL_LOAD_XMM("xmm14", "160")                                                               \
    PENDREL_LOAD_XMM("xmm15", "176")

// Called pendrel_guarded_frame(Called (*invoke)(void*), void* context): calls
// invoke(context) and answers what it answered.
__asm__(".text\n"
        ".globl pendrel_guarded_frame\n"
        ".def pendrel_guarded_frame; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_guarded_frame\n"
        "pendrel_guarded_frame:\n" PENDREL_SAVE_ALL "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    callq *%rax\n"
        "    nop\n" // no epilogue straight after a call
        "    addq $264, %rsp\n"
        "    retq\n"
        "pendrel_guarded_landing:\n" PENDREL_LOAD_ALL "    movq %rax, %rcx\n"
        "    callq pendrel_frame_landed\n"
        "    addq $264, %rsp\n"
        "    retq\n"
        "    .seh_handler pendrel_guard_handler, @except\n"
        "    .seh_handlerdata\n"
        "    .rva pendrel_guarded_landing\n"
        "    .text\n"
        ".seh_endproc\n");

// std::uint64_t pendrel_guarded_method(void* object, unsigned slot, void* argument):
// loads method `slot` from the object's table and calls it with the object
// and the argument; its 32-bit answer comes back widened.
__asm__(".text\n"
        ".globl pendrel_guarded_method\n"
        ".def pendrel_guarded_method; .scl 2; .type 32; .endef\n"
        ".seh_proc pendrel_guarded_method\n"
        "pendrel_guarded_method:\n" PENDREL_SAVE_ALL "    movq (%rcx), %rax\n" // the table
        "    movl %edx, %r9d\n"
        "    movq %r8, %rdx\n"
        "    callq *(%rax,%r9,8)\n"
        "    movl %eax, %eax\n" // widened: never one of the landing's answers
        "    addq $264, %rsp\n"
        "    retq\n"
        "pendrel_method_landing:\n" PENDREL_LOAD_ALL "    movq %rax, %rcx\n"
        "    callq pendrel_method_landed\n"
        "    addq $264, %rsp\n"
        "    retq\n"
        "    .seh_handler pendrel_guard_handler, @except\n"
        "    .seh_handlerdata\n"
        "    .rva pendrel_method_landing\n"
        "    .text\n"
        ".seh_endproc\n");

#endif
