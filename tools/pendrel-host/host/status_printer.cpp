/*
 * Writes lines and a progress bar to the console under one mutex, so that output from several
 * threads does not mix. Each line first wipes a bar that is showing, and the next progress call
 * draws it again below.
 */
#include "host/status_printer.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace host {

StatusPrinter::StatusPrinter() {
    // Lines end in \n on every platform: the output is read by scripts.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// Takes no lock: the callers already hold `guard`, which is not recursive.
void StatusPrinter::clearProgress() {
    if (progressShown) {
        std::fputs("\r                                                            \r", stderr);
        std::fflush(stderr);
        progressShown = false;
        // Forgets the percentage, so that the same value is drawn again after a line.
        shownPercent = -1;
    }
}

void StatusPrinter::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(guard);
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StatusPrinter::error(const std::string& text) {
    std::lock_guard<std::mutex> lock(guard);
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// `fraction` must lie within 0..1, as both bar lengths are cast to size_t. 0.333 rounds to 33
// percent: 13 '#' and 27 '.'.
void StatusPrinter::progress(double fraction) {
    std::lock_guard<std::mutex> lock(guard);
    const int percent = static_cast<int>(fraction * 100.0 + 0.5);
    if (percent == shownPercent) {
        return;
    }
    shownPercent = percent;
    constexpr int kBarWidth = 40;
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    bar += "] " + std::to_string(percent) + "%";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void StatusPrinter::endProgress() {
    std::lock_guard<std::mutex> lock(guard);
    clearProgress();
}

} // namespace host
