// Replacing the loaded plug-in with the module named by modulePath.
#include "effect/pendrel_plugin.h"

#include "effect/embed_view.h"
#include "vst3/critical_section.h"

#include <cstdio>
#include <memory>

namespace pendrel {

namespace {
constexpr int kEmptyPanelWidth = 300;
constexpr int kEmptyPanelHeight = 42;

// Clears a flag on every way out of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};
} // namespace

void PendrelPlugin::loadPlugin(bool attachEditor) {
    // Blocks wait for the whole replacement, module loading included; so does
    // a load from another thread, which then runs.
    ScopedLock guard(lock);
    // A plug-in call that runs a message loop can bring us back here on the
    // same thread (the lock lets us in): that second load is ignored. Looked
    // at under the lock, so only this thread can have set it.
    if (loading) {
        return;
    }
    FlagScope busy(loading);

    VST3Plugin* old = plugin.exchange(nullptr, std::memory_order_acq_rel);
    unloadPlugin(old);

    auto fresh = std::make_unique<VST3Plugin>();
    bool loaded = false;
    try {
        loaded = fresh->loadModule(modulePath, *this);
    } catch (...) {
        loaded = false;
    }
    if (!loaded) {
        fresh.reset();
        modulePath[0] = L'\0';
        editorHost->resizeEditor(0, kEmptyPanelWidth, kEmptyPanelHeight);
        editorHost->notifyChanged();
        return;
    }
    // Published only now: nothing else sees a record that is half loaded.
    VST3Plugin* current = fresh.release();
    plugin.store(current, std::memory_order_release);
    hasViewSize = false;

    showInfo(current->name());
    editorHost->notifyChanged();

    current->blockSize = blockSize;
    current->setupProcessing(blockSize, current->sampleRate);
    current->sampleRate = sampleRate;
    current->setupProcessing(current->blockSize, sampleRate);
    current->activate();

    if (attachEditor && containerWindow != nullptr) {
        const Steinberg::ViewRect rect = embedView(*current, plugFrame, containerWindow);
        if (current->view) {
            rememberViewSize(rect);
            editorHost->resizeEditor(0, rect.getWidth(), rect.getHeight() + kTopBarHeight);
        } else {
            // Many effects have no editor: leave no black area of a larger one.
            editorHost->resizeEditor(0, kEmptyPanelWidth, kEmptyPanelHeight);
        }
    }

    // A refused setup or a failed activation has shown its error: it stays.
    if (current->setupRefused() || !current->isActive()) {
        return;
    }
    char loadedText[sizeof(current->classInfo.name) + 32];
    std::snprintf(loadedText, sizeof(loadedText), "%s plugin loaded!", current->name());
    showInfo(loadedText);
}

} // namespace pendrel
