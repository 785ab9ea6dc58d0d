// A wall-clock guard for code that must terminate: while a HangGuard lives, a
// watchdog thread waits for it; if the guarded code has not finished when the
// limit passes, the watchdog prints what hung and ends the process with a
// failure status (a hung call cannot be interrupted, so the test cannot go
// on). The limit is generous, many times what the slowest sanitizer build
// needs: this catches endless loops, it does not measure speed.
//
//   {
//       HangGuard guard("lc_2ch_44100 with clicks_512");
//       encodePcm(...);
//   }
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace aacout::test {

class HangGuard {
  public:
    // AACOUT_HANG_GUARD_SECONDS overrides the default of 60 s.
    static std::chrono::seconds defaultLimit() {
        const char* env = std::getenv("AACOUT_HANG_GUARD_SECONDS");
        const long s = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
        return std::chrono::seconds(s > 0 ? s : 60);
    }

    explicit HangGuard(std::string what, std::chrono::seconds limit = defaultLimit())
        : what_(std::move(what)), limit_(limit), watchdog_([this] { watch(); }) {}

    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watchdog_.join();
    }

    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_.wait_for(lock, limit_, [this] { return done_; })) return;
        std::fprintf(stderr, "Failure: hang guard: %s did not finish within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }

    std::string what_;
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;  // last: starts once the members above exist
};

}  // namespace aacout::test
