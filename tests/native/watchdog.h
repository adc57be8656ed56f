// A bound on a test that could hang: when the scope has not ended in time, the
// program says which test hung and ends at once with a failure, instead of
// waiting for ctest's timeout. The native twin of tests/support/watchdog.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace pendrel::native {

class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, std::string what)
        : task(std::move(what)), thread([this, bound] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, bound, [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish in %lld ms\n", task.c_str(),
                               static_cast<long long>(bound.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string task;
    std::thread thread; // last: starts once everything it reads is made
};

} // namespace pendrel::native
