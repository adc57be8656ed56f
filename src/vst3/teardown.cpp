// The teardown of a VST3Plugin: every reference into the module is given back,
// in a fixed order, before the module is freed; and what becomes of a record
// whose plug-in crashed, before or during it: left behind, never freed.
#include "vst3/vst3_plugin.h"

#include "vst3/proxy/remote_link.h"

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
    dropFrame();
    editorSlot.viewAttached = false;

    // Disconnected both ways, and the connection points given back before
    // their objects end: a point's reference is one on its object.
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

    // The controller ends before the component it was made for: plug-ins
    // check, when their component goes, that its controller is no longer
    // active. One object as both is terminated once, as the component, and
    // the controller's reference on it is only a reference.
    IComponent* component = objects.component.get();
    IEditController* controller = objects.controller.get();
    const bool componentIsController =
        component != nullptr &&
        calls([&] { return FUnknownPtr<IEditController>(component).get() != nullptr; }, false);
    if (controller != nullptr && !componentIsController) {
        calls.run([&] { controller->terminate(); });
    }
    calls.release(objects.controller);
    if (component != nullptr) {
        calls.run([&] { component->terminate(); });
    }
    calls.release(objects.component);
    calls.release(objects.factory);
    // Shared with every other instance of the same file: the last one out
    // ends it, with ExitDll only when its factory was ever asked for. The
    // code of a plug-in that crashed may still be referenced: it stays.
    if (calls.crashed()) {
        objects.module.keepLoaded();
    }
    if (objects.module.release(objects.factoryAsked && !calls.crashed())) {
        objects.endCrashed = true;
    }
    objects.factoryAsked = false;
    // A worker is asked to quit once every object of its is given back; one
    // whose plug-in was switched off is ended.
    if (objects.remote) {
        if (calls.crashed()) {
            objects.remote->kill();
        } else {
            objects.remote->end();
        }
        objects.remote.reset();
    }
}

void VST3Plugin::dropFrame() {
    if (calls().crashed()) {
        // The view was not told to let go of it.
        (void)editorSlot.frame.take();
    } else {
        editorSlot.frame = nullptr; // ours: no guard
    }
}

void VST3Plugin::abandon() {
    checkThread("abandon");
    objects.module.keepLoaded();
    // A plug-in in a worker process does not go on running there, and
    // nothing of its worker stays open here: what is left behind below holds
    // only our proxies.
    if (objects.remote) {
        objects.remote->abandon();
        objects.remote.reset();
    }
    // The plug-in's threads and timers may still call it: it answers, refusing.
    hostContext.switchOff();
    // What we built around its view, or in its place, is ours: it lets go of
    // the plug-in's objects without calling them (leaving behind what the
    // plug-in may still reach) and then goes, with its windows and GDI objects.
    if (editorSlot.embedding) {
        editorSlot.embedding->abandon();
        editorSlot.embedding.reset();
    }
    // What still holds the plug-in's objects keeps them: taken out of their
    // holders, nothing of ours will ever release them.
    (void)editorSlot.view.take();
    (void)editorSlot.frame.take();
    (void)objects.factory.take();
    (void)objects.component.take();
    (void)objects.controller.take();
    (void)objects.processor.take();
    (void)objects.componentConnection.take();
    (void)objects.controllerConnection.take();
}

bool unloadPlugin(VST3Plugin*& plugin) {
    if (plugin == nullptr) {
        return false;
    }
    VST3Plugin* record = plugin;
    plugin = nullptr;
    record->checkThread("an unload");
    // Nothing more reaches one that crashed before, not even its teardown.
    if (!record->crashed()) {
        record->removeView();
        record->deactivate();
        record->teardown();
    }
    // A crash on the way counts as much as one before it.
    if (record->sawCrash()) {
        record->abandon();
        return true;
    }
    delete record;
    return false;
}

} // namespace pendrel
