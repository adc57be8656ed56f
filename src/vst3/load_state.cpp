// Feeding saved bytes back: either two parts of known length, or (chunks of
// the old layout) component state and controller state stored back to back
// with no length between them.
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

int64 endOf(IBStream* stream) {
    const int64 at = position(stream);
    int64 end = at;
    stream->seek(0, IBStream::kIBSeekEnd, &end);
    stream->seek(at, IBStream::kIBSeekSet, nullptr);
    return end;
}
} // namespace

int64 controllerStateStart(int64 afterComponent, int64 afterController, int64 end) {
    // Neither reader may read controller bytes, so what either read belongs to
    // the component state: the controller state begins at the further of the
    // two. A reader that swallowed "the rest" as one blob stops at the end,
    // though; then the other, inside the stream, marks the border.
    const int64 further = afterComponent > afterController ? afterComponent : afterController;
    const int64 other = afterComponent > afterController ? afterController : afterComponent;
    if (further >= end && other < end) {
        return other;
    }
    return further;
}

void VST3Plugin::loadState(IBStream* stream) {
    const int64 end = endOf(stream);
    int64 afterComponent = -1;
    if (component) {
        component->setState(stream);
        afterComponent = position(stream);
    }
    if (!controller) {
        return;
    }
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState(stream);
    const int64 afterController = position(stream);

    // The controller is handed what lies after the border, when anything does:
    // whether it has state of its own now says nothing about the saved bytes.
    const int64 start = afterComponent < 0
                            ? afterController
                            : controllerStateStart(afterComponent, afterController, end);
    if (start >= end) {
        return;
    }
    stream->seek(start, IBStream::kIBSeekSet, nullptr);
    controller->setState(stream);
}

void VST3Plugin::applyStateParts(IBStream* componentPart, IBStream* controllerPart) {
    if (component && componentPart != nullptr) {
        component->setState(componentPart);
    }
    if (!controller) {
        return;
    }
    if (componentPart != nullptr) {
        componentPart->seek(0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(componentPart);
    }
    if (controllerPart != nullptr) {
        controller->setState(controllerPart);
    }
}

} // namespace pendrel
