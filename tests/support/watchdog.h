// A bound on a test that could hang (a deadlock between two threads): when the
// scope has not ended in time, the program says which test hung and ends at
// once with a failure, instead of waiting for the test runner's timeout.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace pendrel::test {

class Watchdog {
public:
    Watchdog(DWORD boundMs, std::string watched)
        : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)), what(std::move(watched)),
          thread([this, boundMs] {
              if (WaitForSingleObject(done, boundMs) == WAIT_TIMEOUT) {
                  std::fprintf(stderr, "watchdog: %s did not finish in %lu ms\n",
                               this->what.c_str(), static_cast<unsigned long>(boundMs));
                  std::fflush(stderr);
                  TerminateProcess(GetCurrentProcess(), 3);
              }
          }) {}
    ~Watchdog() {
        SetEvent(done);
        thread.join();
        CloseHandle(done);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    HANDLE done;
    std::string what;
    std::thread thread;
};

} // namespace pendrel::test
