// check's panel edit, for a plug-in without a view: a row of Pendrel's
// parameter panel changed as a user changes it, a block run, and the saved
// state compared with the one saved before the change.
#pragma once

#include "audio_verdict.h"
#include "session.h"

namespace host {

// The effect must be resumed (the change travels with the next block).
Verdict judgePanelEdit(Session& session);

} // namespace host
