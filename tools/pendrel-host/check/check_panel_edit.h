// check's panel edit, for a plug-in without a view: a row of Pendrel's
// parameter panel changed as a user changes it, a block run, and the saved
// state compared with the one saved before the change.
#pragma once

#include "check/audio_verdict.h"
#include "check/panel_edit.h"
#include "host/session.h"

namespace host {

// The effect must be resumed (the change travels with the next block). `edit`
// says what was changed, for judgeRestoredRow.
Verdict judgePanelEdit(Session& session, PanelEdit& edit);

// Once the state saved after the change has been restored and the panel made
// afresh: the changed row shows the value it was changed to, as the plug-in
// read it back from that state.
Verdict judgeRestoredRow(Session& session, const PanelEdit& edit);

} // namespace host
