// White-box access to the effect's record for tests: what each part holds now,
// by the names the record gives them. Tests only.
#pragma once

#include "effect/pendrel_plugin.h"
#include "plugin_probe.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace pendrel::test {

class EffectProbe {
public:
    explicit EffectProbe(PendrelPlugin& probed) : effect(probed) {}

    // The published plug-in (null when none is loaded).
    VST3Plugin* plugin() const { return effect.plugin.load(); }
    // Publishes a record loaded elsewhere, as if the effect had loaded it (it
    // then unloads it as its own). Only while none is published.
    void adopt(VST3Plugin* record) const { effect.plugin.store(record); }

    // The panel.
    HWND containerWindow() const { return effect.panel.containerWindow; }
    HWND ownerWindow() const { return effect.panel.ownerWindow; }
    bool editorOpen() const { return effect.panel.editorOpen; }
    RButton* browseButton() const { return effect.panel.browseButton.get(); }
    RButton* presetsButton() const { return effect.panel.presetsButton.get(); }
    RLabel* statusCaption() const { return effect.panel.statusCaption.get(); }
    RLabel* statusLabel() const { return effect.panel.statusLabel.get(); }
    PluginFrameImpl& plugFrame() const { return effect.plugFrame; }

    // The status line.
    std::string statusText() const { return effect.status.statusText(); }
    int32_t statusIsError() const { return effect.status.statusIsError(); }

    // The record's module path: what the next loadPlugin loads.
    auto modulePath() const -> wchar_t (&)[kModulePathUnits] { return effect.record.modulePath; }
    auto pluginName() const -> char (&)[kPluginNameBytes] { return effect.record.pluginName; }
    void nameModule(const std::wstring& path) const {
        std::wmemset(effect.record.modulePath, 0, kModulePathUnits);
        std::wmemcpy(effect.record.modulePath, path.c_str(),
                     path.size() < static_cast<size_t>(kModulePathUnits) ? path.size()
                                                                         : kModulePathUnits - 1);
    }

    // The locks and the window thread.
    StateLock& stateLock() const { return effect.stateLock; }
    // Holds of the audio gate so far (outermost ones).
    std::uint64_t gateHolds() const { return effect.audioGate.holdsTaken(); }
    WindowThread& windowThread() const { return effect.windowThread; }

private:
    PendrelPlugin& effect;
};

inline EffectProbe inside(PendrelPlugin& effect) {
    return EffectProbe(effect);
}
inline EffectProbe inside(const PendrelPlugin& effect) {
    return EffectProbe(const_cast<PendrelPlugin&>(effect));
}

} // namespace pendrel::test
