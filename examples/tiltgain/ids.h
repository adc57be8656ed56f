// Identifiers shared by the component, the controller and the factory.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace tiltgain {

static const Steinberg::FUID kProcessorUid(0x6A1F2C41, 0x90B34E27, 0x8C5D13E2, 0x47A0B915);
static const Steinberg::FUID kControllerUid(0x3D7E9B02, 0x5F1C4A88, 0xB2E6047D, 0x91C3E5A6);

enum ParamId : Steinberg::Vst::ParamID { kGainId = 0, kTiltId = 1 };

// Plain ranges of the parameters; the normalised value maps linearly onto them.
constexpr double kGainMinDb = -24.0;
constexpr double kGainMaxDb = 24.0;
// The sample starts 6 dB down, so that a first run shows the effect at work.
constexpr double kGainDefaultDb = -6.0;
constexpr double kTiltMinDb = -12.0;
constexpr double kTiltMaxDb = 12.0;
constexpr double kTiltDefaultDb = 0.0;

constexpr double toNormalized(double plain, double min, double max) {
    return (plain - min) / (max - min);
}
constexpr double toPlain(double normalized, double min, double max) {
    return min + normalized * (max - min);
}

} // namespace tiltgain
