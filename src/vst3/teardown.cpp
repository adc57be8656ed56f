// The teardown of a VST3Plugin: every reference into the module is given back,
// in a fixed order, before the module is freed.
#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

VST3Plugin::~VST3Plugin() {
    // Whoever embedded the view removes it; one left behind (its attached()
    // failed) must still go before its code is unloaded, and so must what we
    // built around it or in its place.
    embedding.reset();
    view = nullptr;

    if (componentConnection && controllerConnection) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    // A lone connection point was never connected; its reference goes too.
    componentConnection = nullptr;
    controllerConnection = nullptr;

    if (controller) {
        controller->setComponentHandler(nullptr);
    }
    processor = nullptr;

    bool componentIsController = false;
    if (component) {
        componentIsController = FUnknownPtr<IEditController>(component).get() != nullptr;
        component->terminate();
        component = nullptr;
    }
    if (controller) {
        if (!componentIsController) {
            controller->terminate();
        }
        controller = nullptr;
    }
    factory = nullptr;
    freeModule(true);

    DeleteCriticalSection(&pendingGuard);
    // The parameter-change lists, then the host context, go with the members.
}

} // namespace pendrel
