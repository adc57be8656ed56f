// What the effect's open panel must show for the plug-in loaded: its editor
// view in the container below the bar, or, for a plug-in that gives no view,
// the panel Pendrel shows instead.
#pragma once

#include "check/audio_verdict.h"
#include "host/session.h"

#include <windows.h>

namespace host {

HWND panelContainer(Session& session);

// `pluginHasView`: createView gave a view (when that is unknown, assume it
// does: a view is what a healthy editor shows).
Verdict judgePanel(Session& session, bool pluginHasView);

} // namespace host
