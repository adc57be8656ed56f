// The teardown of a VST3Plugin: every reference into the module is given back,
// in a fixed order, before the module is freed.
#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

VST3Plugin::~VST3Plugin() {
    teardown();
    // The parameter-change lists, then the host context, go with the members.
}

// What a load built, in any state it got to: the failure path of a load ends
// here as the destructor does, and a second call finds nothing left to do.
// A component or controller held here has been initialised (one whose
// initialize failed was let go at once), so each is terminated once.
void VST3Plugin::teardown() {
    checkThread("terminate");
    PluginCalls& calls = pluginCalls;
    // Whoever embedded the view removes it; one left behind (its attached()
    // failed) must still go before its code is unloaded, and so must what we
    // built around it or in its place.
    editorSlot.embedding.reset();
    calls.release(editorSlot.view);
    editorSlot.viewAttached = false;

    IConnectionPoint* componentSide = objects.componentConnection.get();
    IConnectionPoint* controllerSide = objects.controllerConnection.get();
    if (componentSide != nullptr && controllerSide != nullptr) {
        calls.run([&] { componentSide->disconnect(controllerSide); });
        calls.run([&] { controllerSide->disconnect(componentSide); });
    }
    // A lone connection point was never connected; its reference goes too.
    calls.release(objects.componentConnection);
    calls.release(objects.controllerConnection);

    if (IEditController* controller = objects.controller.get()) {
        calls.run([&] { controller->setComponentHandler(nullptr); });
    }
    process.processor = nullptr;
    process.componentGates = false;
    settleRuns();
    calls.release(objects.processor);

    bool componentIsController = false;
    if (IComponent* component = objects.component.get()) {
        componentIsController =
            calls([&] { return FUnknownPtr<IEditController>(component).get() != nullptr; }, false);
        calls.run([&] { component->terminate(); });
        calls.release(objects.component);
    }
    if (IEditController* controller = objects.controller.get()) {
        if (!componentIsController) {
            calls.run([&] { controller->terminate(); });
        }
        calls.release(objects.controller);
    }
    calls.release(objects.factory);
    // Shared with every other instance of the same file: the last one out
    // ends it, with ExitDll only when its factory was ever asked for. The
    // code of a plug-in that crashed may still be referenced: it stays.
    if (calls.crashed()) {
        objects.module.keepLoaded();
    }
    objects.module.release(objects.factoryAsked && !calls.crashed());
    objects.factoryAsked = false;
}

} // namespace pendrel
