// The least a host does to load a VST 3 plug-in and make it ready to process,
// with the component's state handed to the controller through a plain
// std::vector buffer: the yardstick for the effect's own load.
#pragma once

#include <string>

namespace pendrel_bench {

// Loads the module's class 0, wires component and controller, hands the
// state over, sets up stereo 32-bit processing and activates; then undoes it
// all. False when any step fails.
bool minimalLoadAndUnload(const std::wstring& path);

} // namespace pendrel_bench
