// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into choices (never failing: past the end it yields zeros), and a check
// that aborts with a message, which libFuzzer reports as a crash and the
// replay driver as a failed test.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#if defined(__unix__) || defined(__APPLE__)
#  include <pthread.h>
#  include <signal.h>
#endif

namespace aacout::fuzz {

class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // A value in 0 .. n - 1 (n >= 1).
    uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }
    bool flag() { return (u8() & 1) != 0; }

    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool atEnd() const { return pos_ >= size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// A time limit per exported call. A watchdog thread looks at the call in
// progress every few milliseconds; a call that has not returned within the
// limit is a finding: the watchdog names the call and raises SIGABRT in the
// calling thread, so that libFuzzer prints that thread's stack (inside the
// call that hangs) and saves the input. The limit is 500 ms under libFuzzer,
// where a normal call takes well under 10 ms even with the sanitizers, and
// 5 s when the corpus is replayed (which also runs under valgrind);
// AACOUT_FUZZ_CALL_LIMIT_MS overrides both.
class CallWatchdog {
  public:
    static CallWatchdog& instance() {
        static CallWatchdog watchdog;
        return watchdog;
    }

    // At exit: the watchdog thread ends and is joined, so that nothing of it
    // is left for a leak checker to see.
    ~CallWatchdog() {
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }

    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Runs f() as the exported call `name` (a string literal) under the
    // limit; `argument` (a byte count, or 0) goes into the report.
    template <typename F>
    decltype(auto) run(const char* name, uint32_t argument, F&& f) {
        struct End {
            CallWatchdog* watchdog;
            ~End() { watchdog->end(); }
        } end{this};
        begin(name, argument);
        return f();
    }

  private:
    using Clock = std::chrono::steady_clock;

    CallWatchdog() : limitMs_(configuredLimitMs()) {
#if defined(__unix__) || defined(__APPLE__)
        caller_ = pthread_self();
#endif
        thread_ = std::thread([this] { watch(); });
    }

    static int64_t configuredLimitMs() {
        if (const char* env = std::getenv("AACOUT_FUZZ_CALL_LIMIT_MS")) {
            const long long v = std::strtoll(env, nullptr, 10);
            if (v > 0) return v;
        }
#ifdef AACOUT_FUZZ_LIBFUZZER
        return 500;
#else
        return 5000;
#endif
    }

    static int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }

    void begin(const char* name, uint32_t argument) {
        argument_.store(argument, std::memory_order_relaxed);
        name_.store(name, std::memory_order_relaxed);
        startMs_.store(nowMs(), std::memory_order_release);
    }

    void end() {
        startMs_.store(-1, std::memory_order_release);
    }

    [[noreturn]] void expire(const char* name, uint32_t argument, int64_t elapsed) {
        std::fprintf(stderr, "fuzz check failed: %s (argument %u) has not returned after %lld ms (limit %lld ms)\n",
                     name, argument, static_cast<long long>(elapsed), static_cast<long long>(limitMs_));
        std::fflush(stderr);
#if defined(__unix__) || defined(__APPLE__)
        pthread_kill(caller_, SIGABRT);
        // libFuzzer's handler ends the process from the calling thread; if
        // nothing does, abort from here.
        std::this_thread::sleep_for(std::chrono::seconds(10));
#endif
        std::abort();
    }

    void watch() {
        while (!stop_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int64_t start = startMs_.load(std::memory_order_acquire);
            if (start < 0) continue;
            const int64_t elapsed = nowMs() - start;
            if (elapsed <= limitMs_) continue;
            const char* name = name_.load(std::memory_order_relaxed);
            // The same call still in progress (not a new one just begun)?
            if (startMs_.load(std::memory_order_acquire) != start) continue;
            expire(name, argument_.load(std::memory_order_relaxed), elapsed);
        }
    }

    const int64_t limitMs_;
    std::atomic<int64_t> startMs_{-1};  // start of the call in progress, -1 when none
    std::atomic<const char*> name_{""};
    std::atomic<uint32_t> argument_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
#if defined(__unix__) || defined(__APPLE__)
    pthread_t caller_;  // the fuzzing thread, which makes every call
#endif
};

}  // namespace aacout::fuzz

// Runs the expression as the exported call `name` under the per-call limit.
#define FUZZ_TIMED(name, argument, expr) \
  ::aacout::fuzz::CallWatchdog::instance().run(name, static_cast<uint32_t>(argument), [&] { return (expr); })

#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) ::aacout::fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

// Like FUZZ_CHECK, with a message string (std::string or const char*) printed first.
#define FUZZ_CHECK_MSG(cond, message)                             \
  do {                                                            \
    if (!(cond)) {                                                \
      std::fprintf(stderr, "%s\n", std::string(message).c_str()); \
      ::aacout::fuzz::fail(#cond, __FILE__, __LINE__);            \
    }                                                             \
  } while (0)
