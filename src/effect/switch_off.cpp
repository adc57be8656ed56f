// A plug-in that crashed in one of our calls is switched off: no block and no
// call reaches it any more (its record saw to that at the crash), it is taken
// out of the effect as an unload would take it, and left behind rather than
// torn down (unloadPlugin). The project keeps the plug-in and its state: the
// next saves hand out the last chunk saved or restored before the crash, byte
// for byte, or one that only names the plug-in when there was none. A Browse
// or a restore loads a plug-in again.
#include "effect/pendrel_plugin.h"

#include "effect/editor/panel_geometry.h"
#include "effect/state/chunk_layout.h"
#include "vst3/plugin_calls.h"

#include <cwchar>

namespace pendrel {

void PendrelPlugin::switchOffCrashed() {
    VST3Plugin* current = loaded();
    if (current == nullptr || !current->crashed()) {
        return;
    }
    if (record.keptChunk.empty()) {
        if (record.lastGood.data == record.restoredCopy.data() && !record.restoredCopy.empty()) {
            record.keptChunk.swap(record.restoredCopy);
        } else if (record.lastGood.data != nullptr) {
            record.keptChunk.assign(record.lastGood.data,
                                    record.lastGood.data + record.lastGood.size);
        } else {
            record.keptChunk = namingChunk(
                std::wstring(record.modulePath, wcsnlen(record.modulePath, kModulePathUnits)),
                current->name());
        }
    }
    forgetGood();
    VST3Plugin* old = nullptr;
    {
        GateHold gate(audioGate);
        old = exchange(nullptr, gate);
    }
    ++record.generation;
    publishLoaded();
    retire(old);
    showError(kPluginCrashedText);
    askHostForSize(kEmptyPanelWidth, kEmptyPanelHeight);
    notifyHost();
}

} // namespace pendrel
