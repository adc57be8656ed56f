// A host's services as the effect's init needs them, and nothing more: the
// effect gets its editor service, whose calls change nothing.
#pragma once

#include "contract/host_services.h"
#include "contract/runknown.h"

#include <windows.h>

#include <cstdint>

namespace bench {

// Both counts stay at 1 whatever is called: the object lives inside QuietHost, so no release ever
// frees it.
class QuietEditorHost final : public pendrel::REditorHost {
public:
    int32_t queryInterface(const void*, void**) override { return pendrel::kNoInterfaceResult; }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    // Null is written out, so the caller reads a definite absence of a button, not whatever its
    // variable held before.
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
    // A result of 0 means found. For other ids it is 1 and *service is left as it was, so the
    // result must be looked at first.
    int getService(int id, void** service) override {
        if (id != pendrel::kEditorHostServiceId) {
            return 1;
        }
        *service = static_cast<pendrel::REditorHost*>(&editorHost);
        return 0;
    }

private:
    // Held by value: the pointer getService hands out dies with this host, which therefore has to
    // outlive the effect.
    QuietEditorHost editorHost;
};

} // namespace bench
