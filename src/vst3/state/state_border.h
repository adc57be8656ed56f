// Where the controller state begins in a stream of the old chunk layout, which
// stored the component state and the controller state back to back with no
// length between them. Platform-free.
#pragma once

#include <pluginterfaces/base/ftypes.h>

namespace pendrel {

// Given where the component's setState and the controller's setComponentState
// stopped reading, and where the stream ends.
Steinberg::int64 controllerStateStart(Steinberg::int64 afterComponent,
                                      Steinberg::int64 afterController, Steinberg::int64 end);

} // namespace pendrel
