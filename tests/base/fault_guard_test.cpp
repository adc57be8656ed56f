// The guard around calls into code we do not own: what the callee throws is
// caught at the call, what it faults on ends the call, and either way the
// caller goes on as if the call had returned.
#include "base/fault_guard.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using pendrel::Called;
using pendrel::guardedCall;

// Kept out of the optimiser's sight, so each fault happens where it is written.
volatile int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int quotient = 0;

// Deeper than any stack: the bound only keeps the compiler from calling it
// endless.
int recurse(int depth) {
    volatile char room[4096];
    room[0] = static_cast<char>(depth);
    return depth < (1 << 30) ? recurse(depth + 1) + room[0] : room[0];
}

// Hand-written code without unwind data that moved the stack before it
// faulted (it saved registers, or made room for its own data): the system can
// only guess where its caller's frame is.
extern "C" void pendrel_test_pushed_fault();
extern "C" void pendrel_test_zeroed_fault();
__asm__(".text\n"
        ".globl pendrel_test_pushed_fault\n"
        "pendrel_test_pushed_fault:\n"
        "    pushq %rbx\n"
        "    pushq %rsi\n"
        "    movl $0x3028, %ebx\n"
        "    pushq %rbx\n"
        "    xorl %eax, %eax\n"
        "    movl $1, (%rax)\n"
        "    popq %rbx\n"
        "    popq %rsi\n"
        "    popq %rbx\n"
        "    retq\n"
        ".globl pendrel_test_zeroed_fault\n"
        "pendrel_test_zeroed_fault:\n"
        "    pushq $0\n"
        "    pushq $0\n"
        "    xorl %eax, %eax\n"
        "    movl $1, (%rax)\n"
        "    addq $16, %rsp\n"
        "    retq\n");

struct Counted {
    static std::atomic<int> alive;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};

// A C++ exception as Microsoft's runtime throws one: the object, and the
// record of its type with its destructor, image-relative.
struct MsvcThrowInfo {
    std::uint32_t attributes;
    std::int32_t destructor;
    std::int32_t forwardCompat;
    std::int32_t catchableTypes;
};
MsvcThrowInfo msvcInfo{};
void destroyCounted(void* object) {
    static_cast<Counted*>(object)->~Counted();
}
void throwAsMsvc() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&destroyCounted), &self);
    const auto base = reinterpret_cast<std::uintptr_t>(self);
    msvcInfo.destructor =
        static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&destroyCounted) - base);
    alignas(Counted) unsigned char room[sizeof(Counted)];
    Counted* thrown = new (room) Counted();
    const ULONG_PTR parameters[4] = {0x19930520, reinterpret_cast<ULONG_PTR>(thrown),
                                     reinterpret_cast<ULONG_PTR>(&msvcInfo), base};
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 4, parameters);
}

struct Case {
    const char* name;
    void (*body)();
    Called outcome;
};

const Case kCases[] = {
    {"returns", [] {}, Called::returned},
    {"throws a standard exception", [] { throw std::runtime_error("plug-in"); }, Called::threw},
    {"throws an object of its own", [] { throw Counted(); }, Called::threw},
    {"writes to address 0", [] { *nowhere = 1; }, Called::crashed},
    {"reads from address 0", [] { (void)*nowhere; }, Called::crashed},
    {"divides by zero", [] { quotient = 1000 / zero; }, Called::crashed},
    {"runs an illegal instruction", [] { __builtin_trap(); }, Called::crashed},
    {"overflows its stack", [] { (void)recurse(0); }, Called::crashed},
    {"faults in code that pushed registers", [] { pendrel_test_pushed_fault(); }, Called::crashed},
    {"faults in code that pushed zeros", [] { pendrel_test_zeroed_fault(); }, Called::crashed},
    {"throws as Microsoft's runtime throws", [] { throwAsMsvc(); }, Called::threw},
    {"raises an exception of its own", [] { RaiseException(0xE0001234, 0, 0, nullptr); },
     Called::crashed},
    {"stops at a breakpoint", [] { __asm__ volatile("int3"); }, Called::crashed},
};

TEST(FaultGuard, EachEndOfACallIsToldAndTheCallerGoesOn) {
    pendrel::test::Watchdog dog(60000, "guarded calls");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int after = 0;
        EXPECT_EQ(guardedCall([&] { c.body(); }), c.outcome);
        after = 1;
        EXPECT_EQ(after, 1);
        // The exception object went at the call.
        EXPECT_EQ(Counted::alive.load(), 0);
    }
    // A fault after everything else still ends only its own call.
    EXPECT_EQ(guardedCall([] { *nowhere = 2; }), Called::crashed);
    EXPECT_EQ(guardedCall([] {}), Called::returned);
}

// A guarded call that itself guards a call (a plug-in calling back into us,
// and we into it again): a fault ends the innermost one alone.
TEST(FaultGuard, AFaultEndsTheInnermostGuardOnly) {
    pendrel::test::Watchdog dog(60000, "nested guarded calls");
    Called inner = Called::returned;
    int reached = 0;
    const Called outer = guardedCall([&] {
        inner = guardedCall([] { *nowhere = 3; });
        reached = 1;
    });
    EXPECT_EQ(inner, Called::crashed);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(outer, Called::returned);
}

// Guards on two threads at once keep to their own thread.
TEST(FaultGuard, GuardsOnOtherThreadsAreTheirOwn) {
    pendrel::test::Watchdog dog(60000, "guarded calls on two threads");
    std::atomic<int> crashed{0};
    std::atomic<int> returned{0};
    auto run = [&](bool faulting) {
        for (int i = 0; i < 200; ++i) {
            const Called outcome = guardedCall([&] {
                if (faulting) {
                    *nowhere = i;
                }
            });
            (outcome == Called::crashed ? crashed : returned).fetch_add(1);
        }
    };
    std::thread a(run, true);
    std::thread b(run, false);
    a.join();
    b.join();
    EXPECT_EQ(crashed.load(), 200);
    EXPECT_EQ(returned.load(), 200);
}

// An object as a plug-in's interfaces are laid out: its first word points at
// its table of functions. What each method does is the case's.
struct Interface {
    virtual std::int32_t first(void* argument) = 0;
    virtual std::int32_t second(void* argument) = 0;
};
struct Callee : Interface {
    void (*body)() = nullptr;
    std::int32_t answer = 0;
    void* seen = nullptr;
    std::int32_t first(void*) override { return -7; }
    std::int32_t second(void* argument) override {
        seen = argument;
        body();
        return answer;
    }
};

// A method called straight from the guard's frame: its answer comes back
// whole (negative ones too), its argument reaches it, a fault ends the call
// with the crash answer, and a throw goes on to the caller.
TEST(FaultGuard, AMethodCallIsGuardedAsAnyCall) {
    pendrel::test::Watchdog dog(60000, "guarded method calls");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const std::int32_t answer : {0, 1, -2147467259 /* a failure code */}) {
            Callee callee;
            callee.body = c.body;
            callee.answer = answer;
            int argument = 0;
            Called outcome = Called::returned;
            std::uint64_t got = 0;
            try {
                got = pendrel::guardedMethod(static_cast<Interface*>(&callee), 1, &argument);
                outcome = got == pendrel::kMethodCrashed ? Called::crashed
                          : got == pendrel::kMethodThrew ? Called::threw
                                                         : Called::returned;
            } catch (...) {
                outcome = Called::threw;
            }
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(callee.seen, &argument);
            if (outcome == Called::returned) {
                EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(got)), answer);
                EXPECT_LT(got, pendrel::kMethodCrashed);
            }
            EXPECT_EQ(Counted::alive.load(), 0);
        }
    }
    // The slot chooses the method.
    Callee callee;
    EXPECT_EQ(static_cast<std::int32_t>(pendrel::guardedMethod(&callee, 0, nullptr)), -7);
}

// A method call inside a guarded call, and a guarded call inside a method
// call: a fault ends the innermost of either kind alone.
TEST(FaultGuard, AFaultEndsTheInnermostOfEitherKind) {
    pendrel::test::Watchdog dog(60000, "nested method calls");
    Callee faulting;
    faulting.body = [] { *nowhere = 4; };
    std::uint64_t inner = 0;
    EXPECT_EQ(guardedCall([&] { inner = pendrel::guardedMethod(&faulting, 1, nullptr); }),
              Called::returned);
    EXPECT_EQ(inner, pendrel::kMethodCrashed);

    static Called nested = Called::returned;
    Callee calling;
    calling.body = [] { nested = guardedCall([] { *nowhere = 5; }); };
    calling.answer = 9;
    EXPECT_EQ(pendrel::guardedMethod(&calling, 1, nullptr), 9u);
    EXPECT_EQ(nested, Called::crashed);
}

// A stack overflow uses up the guard page at the stack's end: the guard puts
// it back, so the same thread survives its next overflow too, in either kind
// of guard (without it the second one ends the thread).
TEST(FaultGuard, AThreadOverflowsItsStackAgainAndIsStillGuarded) {
    pendrel::test::Watchdog dog(60000, "repeated stack overflows");
    std::vector<Called> calls;
    std::vector<std::uint64_t> methods;
    std::thread overflowing([&] {
        Callee callee;
        callee.body = [] { (void)recurse(0); };
        for (int round = 0; round < 3; ++round) {
            calls.push_back(guardedCall([] { (void)recurse(0); }));
            methods.push_back(pendrel::guardedMethod(&callee, 1, nullptr));
        }
    });
    overflowing.join();
    EXPECT_EQ(calls, std::vector<Called>(3, Called::crashed));
    EXPECT_EQ(methods, std::vector<std::uint64_t>(3, pendrel::kMethodCrashed));
}

} // namespace
