// One encode of the command-line encoder, input file to output file, in four
// steps: open the input, plan (channel order, sample rate, settings), encode,
// finish the output. Several jobs may run at once on different threads, each
// with its own library instance and interrupt watch slot.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "aacout/options.h"

namespace aacout::cli {

constexpr int kExitOk = 0;
constexpr int kExitEncode = 1;  // encoding or write failure
constexpr int kExitUsage = 2;   // usage or input error

// stderr shared by the jobs and the progress display: whole lines, one at a
// time, with the progress line cleared before and redrawn after.
class Console {
  public:
    void line(const std::string& text);
    // Replaces the progress line (terminal only; empty clears it).
    void progress(const std::string& text);

  private:
    std::mutex mutex_;
    std::string progress_;
};

// What a job has done so far, read by the progress display.
struct JobProgress {
    std::atomic<int64_t> read{0};    // input sample frames read
    std::atomic<int64_t> total{-1};  // input sample frames, -1 unknown
    std::atomic<int> rate{0};        // input rate
    std::atomic<bool> done{false};
};

struct JobResult {
    int status = kExitOk;
    std::string summary;  // "out.aac: 3.00 s, 131 frames, ..." (empty when nothing was written)
};

struct JobContext {
    const Options* options = nullptr;
    Console* console = nullptr;
    int slot = 0;        // interrupt watch slot
    bool named = false;  // prefix messages with the input's name (batch)
    JobProgress* progress = nullptr;
};

JobResult runJob(const JobContext& context, const std::string& input, const std::string& outputPath);

}  // namespace aacout::cli
