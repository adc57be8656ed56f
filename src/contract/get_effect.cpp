// The module's one export. The module entry point is the runtime's default and
// runs none of our code, so all work begins here.
#include "effect/pendrel_plugin.h"

extern "C" void GetEffect(pendrel::RAudioEffect** effect) {
    if (effect == nullptr) {
        return;
    }
    *effect = pendrel::PendrelPlugin::create();
}
