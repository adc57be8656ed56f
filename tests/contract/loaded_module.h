// The built module, loaded as the host application loads it: by full path,
// from the folder of the test programs, and reached only through GetEffect and
// table positions.
#pragma once

#include "abi_call.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace pendrel::test {

inline std::wstring effectModulePath() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Pendrel.ae";
}

// Positions of the effect's table.
enum EffectSlot : int {
    kInit = 3,
    kGetEffectName = 4,
    kGetEffectCode = 5,
    kGetEffectFlags = 6,
    kSupportsChannels = 7,
    kSetSampleRate = 8,
    kSetBlockSize = 9,
    kOpenEditor = 10,
    kGetEditorSize = 11,
    kCloseEditor = 12,
    kSetStateChunk = 13,
    kResume = 14,
    kProcessAudio = 15,
    kSuspend = 16,
    kGetStateChunk = 17,
    kShutdown = 18,
};

constexpr int kContractVersion = 9980;

class LoadedModule {
public:
    LoadedModule() : module(LoadLibraryW(effectModulePath().c_str())) {}
    ~LoadedModule() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE handle() const { return module; }

    // A new effect from the export, or null.
    void* getEffect() const {
        using GetEffectFunction = void (*)(void**);
        FARPROC proc = module != nullptr ? GetProcAddress(module, "GetEffect") : nullptr;
        if (proc == nullptr) {
            return nullptr;
        }
        void* effect = nullptr;
        reinterpret_cast<GetEffectFunction>(reinterpret_cast<void (*)()>(proc))(&effect);
        return effect;
    }

private:
    HMODULE module;
};

// The host's one reference on an effect, given back at the end of the scope
// unless the test gave it back itself.
class ModuleEffect {
public:
    explicit ModuleEffect(void* effect) : object(effect) {}
    ~ModuleEffect() {
        if (object != nullptr) {
            abi::release(object);
        }
    }
    ModuleEffect(const ModuleEffect&) = delete;
    ModuleEffect& operator=(const ModuleEffect&) = delete;

    void* get() const { return object; }
    // The host's last release; returns the count it left.
    int32_t release() {
        void* last = object;
        object = nullptr;
        return abi::release(last);
    }

private:
    void* object;
};

} // namespace pendrel::test
