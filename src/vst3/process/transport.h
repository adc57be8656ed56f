// A free-running transport: the host tells us no song position or tempo, so
// the position is the count of samples processed since the plug-in was last
// activated, and the system time is the performance counter's (read every so
// many blocks and counted on by samples in between). Tempo and signature carry
// no validity flag; they hold 120 BPM in 4/4 for plug-ins that read them
// regardless.
//
// It writes into a context that lives as long as the plug-in's processing: the
// fields that only change with the rate (the rate, the flags, tempo and
// signature) are written when the rate is set, the bar's start at bar lines,
// the positions and the system time every block.
#pragma once

#include <pluginterfaces/vst/ivstprocesscontext.h>

namespace pendrel {

class Transport {
public:
    // Counting for `context`, which was zeroed once and is only ever written
    // here, at `sampleRate`.
    Transport(Steinberg::Vst::ProcessContext& context, double sampleRate);

    // Blocks from now on run at `sampleRate`: the fields that follow from it
    // are written, the positions go on. No block running (the gate is held).
    void setRate(Steinberg::Vst::ProcessContext& context, double sampleRate);
    // Back to sample 0: the plug-in was (re)activated. No block running.
    void restart(Steinberg::Vst::ProcessContext& context);
    // The context of the next block of `numSamples` (its fields as they are
    // at the block's first sample); the samples then count as done. Audio thread.
    void next(Steinberg::Vst::ProcessContext& context, Steinberg::int32 numSamples) {
        // Read once: the context's fields might share memory with ours as far
        // as the compiler knows.
        const Steinberg::int64 at = position;
        context.projectTimeSamples = at;
        context.continousTimeSamples = at;
        // Derived from the sample count, never summed: no error piles up.
        const double quarters = static_cast<double>(at) * quartersPerSample;
        context.projectTimeMusic = quarters;
        if (quarters >= nextBar) {
            findBar(context, quarters);
        }
        if (--blocksToSync <= 0) {
            resync();
        }
        context.systemTime = systemTimeAt(at);
        position = at + numSamples;
    }
    // The context of a block that is not playback (edits flushed with a
    // block of silence while no audio runs): the next block's position,
    // not counted on, and the playing flag off, so that a plug-in with a
    // transport of its own (a sequencer, a tempo-synced delay) does not
    // take it for a step forward. `running` is the context blocks get.
    void still(const Steinberg::Vst::ProcessContext& running,
               Steinberg::Vst::ProcessContext& out) const;
    Steinberg::int64 samples() const { return position; }
    double sampleRate() const { return rate; }

private:
    static constexpr int kResyncBlocks = 64;

    // The counter's time at the last reading, counted on to `sample` (a
    // few blocks' worth: exact to the nanosecond).
    Steinberg::int64 systemTimeAt(Steinberg::int64 sample) const {
        return syncedNanoseconds +
               static_cast<Steinberg::int64>(static_cast<double>(sample - syncedPosition) *
                                             nanosecondsPerSample);
    }
    // The 4/4 bar that `quarters` lies in, its start into `context`.
    void findBar(Steinberg::Vst::ProcessContext& context, double quarters);
    // The performance counter read again.
    void resync();

    Steinberg::int64 position = 0;
    double nextBar = 4.0; // the quarter note the next 4/4 bar starts on
    double rate = 0.0;    // the factors below and the context's rate fields are for it
    double quartersPerSample = 0.0;

    // The performance counter, read every so many blocks (it costs a call
    // into the system) and counted on by samples in between; all 0 when the
    // system has no counter (the context then says its time is not valid).
    double nanosecondsPerTick = 0.0;
    double nanosecondsPerSample = 0.0;
    Steinberg::int64 syncedNanoseconds = 0; // at the sample below
    Steinberg::int64 syncedPosition = 0;
    int blocksToSync = 0; // until the counter is read again; 0: at the next block
};

} // namespace pendrel
