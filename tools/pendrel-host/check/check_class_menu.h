// check's steps for a module with several effect classes: Pendrel's Browse
// button clicked through the host's own button, the dialog answered with the
// module, and the menu of effects read and answered (Escape, then the second
// entry). The state the session held before is restored afterwards.
#pragma once

#include "check/check_report.h"
#include "check/plugin_description.h"
#include "host/session.h"

#include <string>

namespace host {

// Adds "effect menu" and "effect chosen"; nothing for a module with fewer
// than two effect classes. The panel must be open.
void checkClassMenu(Session& session, const std::wstring& modulePath,
                    const PluginDescription& description, CheckReport& report);

} // namespace host
