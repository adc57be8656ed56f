// A memory barrier on every thread of the process at once, paid by the one
// thread that calls it. A thread that writes a flag and then reads another
// (the audio thread entering a block) needs no fence of its own: once this
// returns, each of its writes that came before a read it has made is visible
// to the caller. Costs microseconds; for rare events only.
#pragma once

namespace pendrel {

void barrierOnEveryThread();

} // namespace pendrel
