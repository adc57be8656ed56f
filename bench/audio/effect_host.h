// What the benchmark does as the host of an effect: the services its init
// needs, the chunk that makes it load a module, and the message pump of the
// thread that is its window thread.
#pragma once

#include "contract/host_services.h"
#include "contract/runknown.h"
#include "effect/state/chunk_header.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A host's services as the effect's init needs them, and nothing more: the
// effect gets its editor service, whose calls change nothing.

class QuietEditorHost final : public pendrel::REditorHost {
public:
    int32_t queryInterface(const void*, void**) override { return pendrel::kNoInterfaceResult; }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    void createButton(HWND, pendrel::RButton** button) override { *button = nullptr; }
    void createLabel(HWND, int, pendrel::RLabel** label) override { *label = nullptr; }
    void unused5() override {}
    void unused6() override {}
    void unused7() override {}
    void unused8() override {}
    HWND getOwnerWindow() override { return nullptr; }
    void unused10() override {}
    void resizeEditor(int, int, int) override {}
    void notifyChanged() override {}
};

class QuietHost final : public pendrel::RHost {
public:
    int32_t queryInterface(const void*, void**) override { return pendrel::kNoInterfaceResult; }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int getService(int id, void** service) override {
        if (id != pendrel::kEditorHostServiceId) {
            return 1;
        }
        *service = static_cast<pendrel::REditorHost*>(&editorHost);
        return 0;
    }

private:
    QuietEditorHost editorHost;
};

// The chunk that makes an effect load `module`: the header alone, with the
// module's path and no name (its first effect class).
inline std::vector<unsigned char> moduleChunk(const std::wstring& module) {
    std::vector<unsigned char> chunk(pendrel::kChunkHeaderBytes, 0);
    const size_t units = std::min(module.size(), pendrel::kChunkPathUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        chunk[2 * i] = static_cast<unsigned char>(module[i] & 0xFF);
        chunk[2 * i + 1] = static_cast<unsigned char>(module[i] >> 8);
    }
    return chunk;
}

// Runs the messages waiting for this thread: the work an effect whose window
// thread it is hands there.
inline void pumpOnce() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

} // namespace bench
