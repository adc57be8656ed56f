// The component state: a 4-byte tag, then gain and tilt as normalised values
// (little-endian IEEE doubles). Component and controller both read it.
#pragma once

#include "pluginterfaces/base/ibstream.h"

namespace tiltgain {

struct Settings {
    double gain = 0.0; // normalised
    double tilt = 0.0; // normalised
};

Settings defaultSettings();
bool writeSettings(Steinberg::IBStream* stream, const Settings& settings);
// Leaves `settings` untouched unless the whole record was read and is valid.
bool readSettings(Steinberg::IBStream* stream, Settings& settings);

} // namespace tiltgain
