// Feeding saved bytes back: component state, then controller state, stored back
// to back with no length between them.
#include "vst3/vst3_plugin.h"

#include <public.sdk/source/common/memorystream.h>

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

    // Only a controller that has state of its own is handed the rest.
    auto probe = owned(new MemoryStream());
    controller->getState(probe);
    if (probe->getSize() <= 0) {
        return;
    }
    const int64 start = afterComponent < 0
                            ? afterController
                            : controllerStateStart(afterComponent, afterController, end);
    stream->seek(start, IBStream::kIBSeekSet, nullptr);
    controller->setState(stream);
}

} // namespace pendrel
