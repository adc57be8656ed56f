#include "vst3/state/state_border.h"

using Steinberg::int64;

namespace pendrel {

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

} // namespace pendrel
