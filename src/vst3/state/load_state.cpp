// Feeding saved bytes back: either two parts of known length, or (chunks of
// the old layout) component state and controller state stored back to back
// with no length between them.
#include "vst3/state/state_border.h"
#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
int64 position(IBStream* stream) {
    int64 at = 0;
    stream->tell(&at);
    return at;
}

// What a component's setState answers when it could not take the state.
// kNotImplemented is a plug-in without state: nothing to read, nothing failed.
bool readIt(tresult result) {
    return result == kResultOk || result == kNotImplemented;
}

int64 endOf(IBStream* stream) {
    const int64 at = position(stream);
    int64 end = at;
    stream->seek(0, IBStream::kIBSeekEnd, &end);
    stream->seek(at, IBStream::kIBSeekSet, nullptr);
    return end;
}
} // namespace

bool VST3Plugin::loadState(IBStream* stream) {
    checkThread("setState");
    const int64 end = endOf(stream);
    int64 afterComponent = -1;
    bool read = true;
    if (IComponent* component = objects.component.get()) {
        read = readIt(pluginCalls([&] { return component->setState(stream); }, kInternalError));
        afterComponent = position(stream);
    }
    IEditController* controller = objects.controller.get();
    if (controller == nullptr) {
        return read;
    }
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    pluginCalls.run([&] { controller->setComponentState(stream); });
    const int64 afterController = position(stream);

    // The controller is handed what lies after the border, when anything does:
    // whether it has state of its own now says nothing about the saved bytes.
    const int64 start = afterComponent < 0
                            ? afterController
                            : controllerStateStart(afterComponent, afterController, end);
    if (start >= end) {
        return read;
    }
    stream->seek(start, IBStream::kIBSeekSet, nullptr);
    pluginCalls.run([&] { controller->setState(stream); });
    return read;
}

bool VST3Plugin::applyStateParts(IBStream* componentPart, IBStream* controllerPart) {
    checkThread("setState");
    IComponent* component = objects.component.get();
    bool read = true;
    if (component != nullptr && componentPart != nullptr) {
        read =
            readIt(pluginCalls([&] { return component->setState(componentPart); }, kInternalError));
    }
    IEditController* controller = objects.controller.get();
    if (controller == nullptr) {
        return read;
    }
    if (componentPart != nullptr) {
        componentPart->seek(0, IBStream::kIBSeekSet, nullptr);
        pluginCalls.run([&] { controller->setComponentState(componentPart); });
    }
    if (controllerPart != nullptr) {
        pluginCalls.run([&] { controller->setState(controllerPart); });
    }
    return read;
}

} // namespace pendrel
