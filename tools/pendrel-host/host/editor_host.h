// The host's services: RHost, which hands out the effect-window service, and
// REditorHost (service 1001), which makes controls in the effect's area and
// resizes that area.
#pragma once

#include "host/host_controls.h"
#include "host/host_object.h"

#include "contract/host_services.h"

namespace host {

// The window that holds the effect's area.
class EffectArea {
public:
    virtual HWND ownerWindow() = 0;
    virtual void resizeEffectArea(int width, int height) = 0;
    virtual void effectChanged() = 0;

protected:
    ~EffectArea() = default;
};

class EditorHost final : public HostObject<pendrel::REditorHost> {
public:
    EditorHost(EffectArea& effectArea, LabelObserver& labels)
        : area(effectArea), observer(labels) {}

    void createButton(HWND parent, pendrel::RButton** button) override;
    void createLabel(HWND parent, int zero, pendrel::RLabel** label) override;
    void unused5() override {}
    void unused6() override {}
    void unused7() override {}
    void unused8() override {}
    HWND getOwnerWindow() override { return area.ownerWindow(); }
    void unused10() override {}
    void resizeEditor(int zero, int width, int height) override;
    void notifyChanged() override { area.effectChanged(); }

    int resizeRequests() const { return resizes; }

private:
    ~EditorHost() override = default;
    EffectArea& area;
    LabelObserver& observer;
    int nextButtonId = 100;
    int resizes = 0;
};

class HostApplication final : public HostObject<pendrel::RHost> {
public:
    explicit HostApplication(EditorHost* service) : editorHost(service) { editorHost->addRef(); }
    int getService(int id, void** service) override;

private:
    ~HostApplication() override { editorHost->release(); }
    EditorHost* editorHost; // one reference
};

} // namespace host
