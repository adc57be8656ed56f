// How the host context hands a controller's edit to the instance that owns it.
#pragma once

#include <pluginterfaces/vst/vsttypes.h>

namespace pendrel {

class IParameterChangeNotify {
public:
    virtual void notifyParameterChange(Steinberg::Vst::ParamID id,
                                       Steinberg::Vst::ParamValue value) = 0;

protected:
    ~IParameterChangeNotify() = default;
};

} // namespace pendrel
