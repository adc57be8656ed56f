// A VST 3 preset file read or written through the effect's own Presets button,
// as a user does it: the button clicked, "Load preset file..." or "Save preset
// file..." chosen in its menu and the path typed into the dialog that follows,
// all answered by a second thread. The effect's status tells how it went.
#pragma once

#include "host/session.h"

#include <string>

namespace host {

struct PresetOutcome {
    bool done = false; // the effect said the preset was loaded or saved
    std::string text;  // its status text, or why nothing could be asked
};

PresetOutcome loadPresetThroughEffect(Session& session, const std::wstring& path);
PresetOutcome savePresetThroughEffect(Session& session, const std::wstring& path);

} // namespace host
