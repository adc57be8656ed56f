// A C++ exception of Microsoft's runtime, as code built with it throws one: a
// structured exception of code 0xE06D7363 whose four parameters are the
// runtime's magic number, the thrown object, the object's ThrowInfo (image-
// relative offsets, among them its destructor's) and the thrower's image base.
// Our own runtime's catch does not take it, so the guard does.
#pragma once

#include <windows.h>

namespace pendrel {

constexpr DWORD kMsvcThrowCode = 0xE06D7363;

// Whether `record` is such an exception with parameters of the known shape.
bool isMsvcThrow(const EXCEPTION_RECORD& record);

// Destroys the object the exception carries, as the runtime's own catch does
// when its block ends. Only while the frame that threw it (which holds the
// object) is still on the stack, that is before the stack is unwound. The
// destructor is the thrower's code: it runs under a guard of its own, and a
// ThrowInfo or destructor outside the thrower's image is not called.
void destroyMsvcThrown(const EXCEPTION_RECORD& record);

} // namespace pendrel
