// A scope whose frames a handler above unwinds for an exception of another
// runtime (a host's handler taking a fault in its own code): our destructors
// do not run then, so the scope's undo does; for our own runtime's exceptions
// and for a scope that ends it is never called.
#include "base/foreign_unwind.h"
#include "host_frame.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pendrel::undoOnForeignUnwind;
using pendrel::test::callAsHost;

volatile int* volatile nowhere = nullptr;

struct Trace {
    std::vector<std::string> events;
};

struct Noted {
    Trace& trace;
    const char* name;
    ~Noted() { trace.events.push_back(std::string("destroyed ") + name); }
};

void scoped(Trace& trace, const char* name, void (*inside)(Trace&)) {
    undoOnForeignUnwind(
        [&] {
            Noted held{trace, name};
            inside(trace);
        },
        [&]() noexcept { trace.events.push_back(std::string("undone ") + name); });
}

TEST(ForeignUnwind, AHostsHandlerUnwindingAFaultUndoesEveryScopeInnermostFirst) {
    Trace trace;
    const auto made = callAsHost([&] {
        scoped(trace, "outer", [](Trace& t) { scoped(t, "inner", [](Trace&) { *nowhere = 1; }); });
    });
    EXPECT_TRUE(made.hostHandlerTook);
    // Our runtime's frames took no part: only the undos ran.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"undone inner", "undone outer"}));
}

TEST(ForeignUnwind, OurOwnExceptionsAndPlainEndsRunTheDestructorsAndNoUndo) {
    Trace trace;
    try {
        scoped(trace, "throwing", [](Trace&) { throw std::runtime_error("ours"); });
    } catch (const std::runtime_error&) {
        trace.events.push_back("caught");
    }
    scoped(trace, "plain", [](Trace&) {});
    EXPECT_EQ(trace.events,
              (std::vector<std::string>{"destroyed throwing", "caught", "destroyed plain"}));
}

} // namespace
