// The signal path: a tilt filter (a one-pole split at the pivot frequency, lows
// and highs weighted in opposite directions) followed by a gain. Targets change
// at block boundaries and are ramped over the block, so edits do not click.
#pragma once

#include <cmath>

namespace tiltgain {

class TiltDsp {
public:
    static constexpr int kChannels = 2;
    static constexpr double kPivotHz = 1000.0;

    void setSampleRate(double rate) {
        const double pi = 3.14159265358979323846;
        pole = std::exp(-2.0 * pi * kPivotHz / (rate > 0.0 ? rate : 44100.0));
    }

    // gainDb is the overall gain; tiltDb the difference between the highest
    // highs and the lowest lows (each side moves by half of it).
    void setTargets(double gainDb, double tiltDb) {
        const double gain = std::pow(10.0, gainDb / 20.0);
        targetLow = gain * std::pow(10.0, -tiltDb / 40.0);
        targetHigh = gain * std::pow(10.0, tiltDb / 40.0);
        if (!primed) {
            low = targetLow;
            high = targetHigh;
            primed = true;
        }
    }

    // Jumps to the targets: for a recalled state, which must not fade in.
    void snap() {
        low = targetLow;
        high = targetHigh;
    }

    void reset() {
        for (double& state : lowpass) {
            state = 0.0;
        }
        low = targetLow;
        high = targetHigh;
    }

    // In-place safe: each sample is read before it is written.
    void process(const float* const* in, float* const* out, int channels, int frames) {
        if (frames <= 0) {
            return;
        }
        const double lowStep = (targetLow - low) / frames;
        const double highStep = (targetHigh - high) / frames;
        for (int c = 0; c < channels && c < kChannels; ++c) {
            double state = lowpass[c];
            double l = low;
            double h = high;
            for (int i = 0; i < frames; ++i) {
                l += lowStep;
                h += highStep;
                const double x = in[c][i];
                state = (1.0 - pole) * x + pole * state;
                out[c][i] = static_cast<float>(state * l + (x - state) * h);
            }
            lowpass[c] = std::isfinite(state) ? state : 0.0;
        }
        low = targetLow;
        high = targetHigh;
    }

private:
    double pole = 0.0;
    double lowpass[kChannels] = {0.0, 0.0};
    double low = 1.0, high = 1.0;
    double targetLow = 1.0, targetHigh = 1.0;
    bool primed = false;
};

} // namespace tiltgain
