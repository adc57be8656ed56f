/*
 * Turns sample levels gathered block by block into verdicts with a readable detail text.
 * ChannelLevels accumulates peak, squares and non-finite samples, and StereoLevels combines two
 * channels. judgeOutput then compares one run's output with its input, while judgeDependence
 * compares two outputs, one made from silence and one from a tone. Both judges test their cases in
 * a fixed order and return at the first that applies, so later checks can rely on what earlier
 * ones ruled out.
 */
#include "check/audio_verdict.h"

#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Non-finite samples never reach the peak, so a channel holding nothing but NaN has peak 0; the
// first test keeps it from passing as silence.
bool silent(const ChannelLevels& levels) {
    return levels.nonFinite == 0 && levels.peak < kSilentPeak;
}

// Patterns may use fewer than three values, since printf ignores surplus arguments. Text beyond
// 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

const char* const kChannelNames[2] = {"left", "right"};

// Changes that print as 0.0 print without a sign ("-0.0 dB" would read as a loss).
std::string levelChange(double db) {
    return std::fabs(db) < 0.05 ? std::string("0.0 dB") : format("%+.1f dB", db);
}

} // namespace

// Adds to the totals of earlier calls, so a run can be fed in blocks of any size.
void ChannelLevels::add(const float* samples, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        const float sample = samples[i];
        // Counted apart and skipped, because a single NaN added to sumSquares would make every
        // later RMS NaN.
        if (!std::isfinite(sample)) {
            ++nonFinite;
            continue;
        }
        const double magnitude = std::fabs(sample);
        peak = magnitude > peak ? magnitude : peak;
        sumSquares += static_cast<double>(sample) * sample;
        ++count;
    }
}

double ChannelLevels::rms() const {
    return count == 0 ? 0.0 : std::sqrt(sumSquares / static_cast<double>(count));
}

double StereoLevels::peak() const {
    return channel[0].peak > channel[1].peak ? channel[0].peak : channel[1].peak;
}

double StereoLevels::rms() const {
    const size_t count = channel[0].count + channel[1].count;
    return count == 0 ? 0.0
                      : std::sqrt((channel[0].sumSquares + channel[1].sumSquares) /
                                  static_cast<double>(count));
}

// Zero maps to -200 because its logarithm is minus infinity, which would spoil the differences
// taken between levels. 0.5 gives about -6.0.
double toDb(double level) {
    return level > 0.0 ? 20.0 * std::log10(level) : -200.0;
}

Verdict judgeOutput(const StereoLevels& in, const StereoLevels& out, const Timing& timing,
                    bool instrument) {
    Verdict verdict;
    verdict.detail = format("out peak %.1f dBFS", toDb(out.peak()));
    // Comes first, so that even an instrument fails on broken numbers.
    if (out.nonFinite() > 0) {
        verdict.passed = false;
        verdict.detail +=
            ", NOT FINITE: " + std::to_string(out.nonFinite()) + " samples are NaN or infinite";
        return verdict;
    }
    if (instrument) {
        // passed stays true; applicable alone marks the step as not judged.
        verdict.applicable = false;
        verdict.detail = "not applicable: an instrument gets no notes here, so its sound is not "
                         "judged (" +
                         verdict.detail + ", every sample a number)";
        return verdict;
    }
    // Silence out is a fault only if something went in, so a silent input skips this failure.
    const bool inputSilent = silent(in.channel[0]) && silent(in.channel[1]);
    if (!inputSilent && silent(out.channel[0]) && silent(out.channel[1])) {
        verdict.passed = false;
        verdict.detail +=
            format(", SILENT output while the input peaks at %.1f dBFS", toDb(in.peak()));
        return verdict;
    }
    for (int ch = 0; ch < 2; ++ch) {
        const int other = 1 - ch;
        // The channel's own input must carry signal too: a tone fed only to the left may leave the
        // right output silent without a warning.
        if (silent(out.channel[ch]) && !silent(in.channel[ch]) && !silent(out.channel[other])) {
            // A panner turned to one side or a mono plug-in does this on purpose.
            verdict.warning = true;
            verdict.detail += std::string(", SILENT ") + kChannelNames[ch] + " channel while the " +
                              kChannelNames[other] + " carries signal" +
                              format(" (%.1f dBFS)", toDb(out.channel[other].peak));
            return verdict;
        }
    }
    // Level: RMS out against RMS in, per channel.
    verdict.detail += ", level";
    for (int ch = 0; ch < 2; ++ch) {
        const double inRms = in.channel[ch].rms();
        // An input RMS of zero has no meaningful ratio. Otherwise the dB difference is the gain:
        // 0.5 in and 0.25 out print as -6.0 dB.
        verdict.detail += std::string(ch == 0 ? " L " : ", R ") +
                          (inRms > 0.0 ? levelChange(toDb(out.channel[ch].rms()) - toDb(inRms))
                                       : std::string("n/a"));
    }
    // A delay is only reported and leaves the verdict as it was.
    if (timing.delayMs > 0.0) {
        verdict.detail +=
            timing.copy ? format("; a delayed copy of the input by %.1f ms", timing.delayMs)
                        : format("; the output starts %.1f ms after the input", timing.delayMs);
    }
    return verdict;
}

Verdict judgeDependence(const StereoLevels& outWithSilence, const StereoLevels& outWithTone,
                        bool isEffect, bool instrument) {
    Verdict verdict;
    const double quiet = toDb(outWithSilence.rms());
    const double loud = toDb(outWithTone.rms());
    const std::string levels =
        format("out RMS %.1f dBFS with silence in, %.1f dBFS with the tone in", quiet, loud);
    // Decided before the non-finite check, so NaN output from an instrument or generator does not
    // fail this step.
    if (instrument || !isEffect) {
        verdict.applicable = false;
        verdict.detail = std::string("not applicable: ") +
                         (instrument ? "an instrument" : "no audio input (a generator)") +
                         " need not follow an input; " + levels;
        return verdict;
    }
    if (outWithSilence.nonFinite() > 0 || outWithTone.nonFinite() > 0) {
        verdict.passed = false;
        verdict.detail = "cannot compare: the output is NaN or infinite";
        return verdict;
    }
    const bool silentWithTone = silent(outWithTone.channel[0]) && silent(outWithTone.channel[1]);
    const bool silentWithSilence =
        silent(outWithSilence.channel[0]) && silent(outWithSilence.channel[1]);
    // Must precede the level comparison, which exempts a silent first run and would let a plug-in
    // that is silent both times pass.
    if (silentWithTone) {
        verdict.passed = false;
        verdict.detail = levels + ": SILENT whatever comes in";
        return verdict;
    }
    // An effect with its own steady noise at -20.0 dBFS that reaches only -19.5 with the tone
    // differs by 0.5 dB and fails. If the first run was silent, the tone must have caused the
    // sound, however faint, so levels are not compared.
    if (!silentWithSilence && std::fabs(loud - quiet) < kSameLevelDb) {
        verdict.passed = false;
        verdict.detail = levels + ": the OUTPUT DOES NOT DEPEND ON THE INPUT";
        return verdict;
    }
    verdict.detail = levels;
    return verdict;
}

} // namespace host
