#include "effect/threads/keep_loaded.h"

#include <windows.h>

#include <atomic>

namespace pendrel {

namespace {
std::atomic<bool> pinned{false};
} // namespace

void keepLibraryLoaded() {
    if (pinned.exchange(true)) {
        return;
    }
    // The module holding this code (the test programs link it in: then the
    // program itself, which stays anyway).
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &self);
}

} // namespace pendrel
