// The console of the host: whole lines on stdout, and a progress bar on stderr
// that lines from any thread cleanly interrupt.
#pragma once

#include <mutex>
#include <string>

namespace host {

class StatusPrinter {
public:
    StatusPrinter();
    void line(const std::string& text);
    void error(const std::string& text); // on stderr
    void progress(double fraction);      // 0..1; draws only when it changed visibly
    void endProgress();

private:
    void clearProgress();
    std::mutex guard;
    int shownPercent = -1;
    bool progressShown = false;
};

} // namespace host
