// Counts heap allocations made by this program's own code (ours and the
// statically linked runtime): operator new in all its forms is replaced, and
// with GNU ld malloc, calloc and realloc are wrapped as well (see
// CMakeLists.txt). Allocations inside a loaded plug-in's module are its own
// business and not counted.
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t allocationCount();

// True when both counting routes are live in this build: operator new, and
// (where the linker wraps them) the C allocation functions.
bool allocationCountingWorks();

// Called on the allocating thread with every allocation counted, once set: a
// program that must tell its threads apart counts there. It must not
// allocate.
using AllocationHook = void (*)();
void setAllocationHook(AllocationHook hook);

} // namespace bench
