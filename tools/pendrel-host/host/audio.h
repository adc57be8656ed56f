// The host's audio side: a thread of its own that calls processAudio, and
// level meters over what went in and came out.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <thread>

namespace host {

class LevelMeter {
public:
    void add(const float* left, const float* right, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            take(left[i]);
            take(right[i]);
        }
    }
    double peak() const { return peakValue; }
    double rms() const { return count == 0 ? 0.0 : std::sqrt(sumSquares / count); }
    static double toDb(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -200.0; }
    bool finite() const { return allFinite; }

private:
    void take(float sample) {
        if (!std::isfinite(sample)) {
            allFinite = false;
            return;
        }
        const double magnitude = std::fabs(sample);
        peakValue = magnitude > peakValue ? magnitude : peakValue;
        sumSquares += static_cast<double>(sample) * sample;
        ++count;
    }
    double peakValue = 0.0;
    double sumSquares = 0.0;
    size_t count = 0;
    bool allFinite = true;
};

// Runs `body` on its own thread; `body` ends when it is done or `stopping` is set.
class AudioThread {
public:
    ~AudioThread() { stop(); }
    void start(std::function<void(const std::atomic<bool>& stopping)> body) {
        stopping = false;
        done = false;
        worker = std::thread([this, body] {
            body(stopping);
            done = true;
        });
    }
    void stop() {
        stopping = true;
        if (worker.joinable()) {
            worker.join();
        }
    }
    bool finished() const { return done; }

private:
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
};

} // namespace host
