// A plug-in that crashed in one of our calls, or whose block never came back,
// is switched off: no block and no call reaches it any more (its record saw to
// that at the crash, or the hold that gave up waiting for the block), it is
// taken out of the effect as an unload would take it, and left behind rather
// than torn down (unloadPlugin). The project keeps the plug-in and its state:
// the next saves hand out the last chunk saved or restored before, byte for
// byte, or one that only names the plug-in when there was none. A Browse or a
// restore loads a plug-in again; one that was switched off in our process is
// loaded in a separate process from then on (settings/run_place.h).
#include "effect/pendrel_plugin.h"

#include "effect/editor/panel_geometry.h"
#include "effect/state/chunk_layout.h"
#include "effect/threads/keep_loaded.h"
#include "vst3/plugin_calls.h"

#include <cwchar>

namespace pendrel {

PendrelPlugin::BlockHold::BlockHold(PendrelPlugin& effect) : gate(effect.audioGate) {
    if (!gate.blockHung()) {
        return;
    }
    // Nothing can take the audio thread back out of the plug-in: it is left
    // there, with everything it may touch on its way out (its record, the
    // plug-in's module, our code) kept for good.
    if (VST3Plugin* current = effect.loaded()) {
        current->calls().stopResponding();
    }
    keepLibraryLoaded();
}

void PendrelPlugin::switchOffCrashed() {
    VST3Plugin* current = loaded();
    if (current == nullptr || !current->crashed()) {
        return;
    }
    const bool hung = current->stoppedResponding();
    // What crashed or hung here runs in a process of its own from now on,
    // where it can take nothing else with it.
    if (current->place() == PluginPlace::inProcess) {
        recordSwitchOff(record.loadedKey, classIdText(current->loadedClass().cid), hung);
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
        BlockHold hold(*this);
        old = exchange(nullptr, hold);
    }
    ++record.generation;
    publishLoaded();
    retire(old);
    showError(hung ? kPluginHungText : kPluginCrashedText);
    askHostForSize(kEmptyPanelWidth, kEmptyPanelHeight);
    notifyHost();
}

} // namespace pendrel
