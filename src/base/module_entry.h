// A function a module exports, looked up by name, as the type it really has.
#pragma once

#include <windows.h>

namespace pendrel {

// Null when `module` is null or exports no such name. GetProcAddress gives a
// generic function pointer; going through void(*)() keeps -Wcast-function-type
// quiet about the real signature.
template <class Fn> Fn moduleEntry(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace pendrel
