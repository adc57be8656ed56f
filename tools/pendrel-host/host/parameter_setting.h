// --param ID=VALUE: parameters set before processing. The effect's contract has
// no call for a parameter, so the host does what a project does: it takes the
// state the effect saved, hands both sides to a second instance of the same
// class here, sets the parameters there as a host sets them (the processor
// through a parameter change, the controller directly), and gives the effect
// the state that instance saves.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ParameterRequest {
    unsigned id = 0;
    std::wstring value; // plain: as the controller's getParamValueByString reads it
};

// "ID=VALUE"; false when it is not that.
bool parseParameterRequest(const std::wstring& text, ParameterRequest& request);

struct ParameterSetting {
    std::vector<unsigned char> chunk; // the state to hand the effect
    std::vector<std::string> applied; // one line per parameter set
    std::string error;                // why nothing was set
};

// `chunk` is the effect's saved state of the class `className` in the module at
// `modulePath`. Runs on the window thread, and gives every object back.
ParameterSetting setParameters(const std::wstring& modulePath, const std::string& className,
                               const std::vector<unsigned char>& chunk,
                               const std::vector<ParameterRequest>& requests);

} // namespace host
