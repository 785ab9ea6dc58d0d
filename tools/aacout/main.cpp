// aacout: command-line AAC encoder over the aacout library. Parses the
// options, creates a batch's output directory, then runs one job per input
// (encode_job.h), several at once with -j, under one progress display, and
// exits with the worst status of the jobs (128 + the signal when interrupted).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aacout.h"
#include "aacout/encode_job.h"
#include "aacout/interrupt.h"
#include "aacout/options.h"
#include "aacout/profile_plan.h"
#include "aacout/stream_host.h"
#include "aacout_version.h"

namespace {

using namespace aacout::cli;

// mkdir -p for a batch's output directory.
bool makeDirectories(const std::string& path, std::string& error) {
    // Walks the path one slash at a time and creates each prefix in turn, so "a/b/c" makes "a",
    // then "a/b", then "a/b/c". A leading slash yields an empty prefix, which is skipped.
    std::string partial;
    size_t pos = 0;
    // The bound includes the size itself because a trailing slash leaves pos there: "out/" creates
    // "out", then tries "out/", gets EEXIST and stops.
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create the directory " + partial + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    // mkdir reports EEXIST for a regular file of that name too, so the loop alone does not prove
    // that the path is a directory.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    return true;
}

// Audio time is summed in seconds, since the inputs may differ in rate, while the percentage is
// weighted by sample frames. The atomics are read one by one while the workers update them, so the
// line is an estimate.
std::string progressLine(const std::vector<std::unique_ptr<JobProgress>>& jobs, size_t finished, double seconds) {
    double audio = 0;
    int64_t knownRead = 0, knownTotal = 0;
    bool allKnown = true;
    for (const auto& p : jobs) {
        const int rate = p->rate.load();
        const int64_t read = p->read.load(), total = p->total.load();
        if (rate > 0) audio += static_cast<double>(read) / rate;
        if (total > 0) {
            // Capped so that an input longer than its announced total cannot push the percentage
            // above 100.
            knownRead += std::min(read, total);
            knownTotal += total;
        } else if (rate > 0 || !p->done) {
            // One input without a known total, including one not yet started, turns the percentage
            // and ETA off for the whole batch. A job that finished with its rate still 0 is passed
            // over.
            allKnown = false;
        }
    }
    char text[160];
    const double speed = seconds > 0 ? audio / seconds : 0;
    std::string files =
        jobs.size() > 1 ? "[" + std::to_string(finished) + "/" + std::to_string(jobs.size()) + "] " : "";
    if (allKnown && knownTotal > 0) {
        const double fraction = static_cast<double>(knownRead) / static_cast<double>(knownTotal);
        // Assumes the rest runs at the pace so far: 10 s elapsed at 25% gives 10 * 0.75 / 0.25 =
        // 30 s.
        const double eta = fraction > 0 ? seconds * (1 - fraction) / fraction : 0;
        std::snprintf(text, sizeof text, "%s%5.1f%%  %.1fx  ETA %.0f s", files.c_str(), 100.0 * fraction, speed, eta);
    } else {
        std::snprintf(text, sizeof text, "%s%.1f s  %.1fx", files.c_str(), audio, speed);
    }
    return text;
}

int runAll(const Options& options) {
    Console console;
    const size_t n = options.inputs.size();
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    const size_t workers = std::min<size_t>(n, options.jobs > 0 ? static_cast<size_t>(options.jobs) : cores);
    // Atomics cannot be moved, so the vector holds pointers, which also keeps the addresses handed
    // to the jobs stable.
    std::vector<std::unique_ptr<JobProgress>> progress;
    for (size_t i = 0; i < n; ++i) progress.push_back(std::make_unique<JobProgress>());
    // A worker writes only the elements it claimed, and they are read after the workers have
    // ended, so no lock is needed. An input skipped after an interrupt keeps kExitOk.
    std::vector<int> statuses(n, kExitOk);
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    auto work = [&](int slot) {
        for (;;) {
            // The shared counter gives an input to exactly one worker, and a worker that is done
            // early takes the next one. Once a signal is seen, no further input is started.
            const size_t i = next.fetch_add(1);
            if (i >= n || interrupted()) return;
            JobContext c;
            c.options = &options;
            c.console = &console;
            c.slot = slot;
            c.named = n > 1;
            c.progress = progress[i].get();
            const std::string output = outputPathFor(options, options.inputs[i]);
            if (n > 1 && options.verbose) console.line("aacout: " + options.inputs[i] + " -> " + output);
            const JobResult r = runJob(c, options.inputs[i], output);
            statuses[i] = r.status;
            if (!r.summary.empty()) console.line(r.summary);
            progress[i]->done = true;
            finished.fetch_add(1);
        }
    };
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    // A single worker with nothing to display runs on the calling thread, in watch slot 0.
    // Otherwise the calling thread is kept free for drawing and the worker's index is its slot.
    if (workers <= 1 && !showProgress) {
        work(0);
    } else {
        std::atomic<size_t> active{workers};
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                work(static_cast<int>(w));
                active.fetch_sub(1);
            });
        while (active.load() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // active is tested again after the sleep, so no new line is drawn if the last worker
            // ended meanwhile.
            if (showProgress && active.load() > 0)
                console.progress(
                    progressLine(progress, finished.load(),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
        }
        for (auto& t : threads) t.join();
        if (showProgress) console.progress("");
    }
    int status = kExitOk;
    int failures = 0;
    for (int s : statuses) {
        // The exit codes are ordered by severity: statuses 0, 2 and 1 give 2.
        status = std::max(status, s);
        failures += s != kExitOk;
    }
    if (n > 1 && failures > 0)
        console.line("aacout: " + std::to_string(failures) + " of " + std::to_string(n) + " files failed");
    // Replaces even a failure status, so Ctrl-C exits with 130 whatever the jobs returned.
    if (interrupted()) status = interruptExitStatus();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "aacout: %s\nTry 'aacout --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("aacout %s\n", AACOUT_VERSION_STRING);
        return kExitOk;
    }
    if (options.listRates) {
        std::fputs(rateTableMarkdown().c_str(), stdout);
        return kExitOk;
    }
    // The whole batch is checked before a directory is created or a job starts, so a refusal
    // leaves nothing behind.
    for (const auto& input : options.inputs) {
        if (outputPathFor(options, input) == "-" && isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "aacout: not writing encoded audio to a terminal; redirect stdout or use -o FILE\n");
            return kExitUsage;
        }
    }
    if (!options.output.empty() && outputIsDirectory(options.output) && !makeDirectories(options.output, error)) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitEncode;
    }
    setVerbose(options.verbose);
    installInterruptHandler();
    // A file size limit (ulimit -f) is a write error with a message, not a
    // signal that kills the program with a partial output.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that closes the output pipe (aacout ... -o - | head -c 1000)
    // is a write error with a message and status 1, not a silent SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return runAll(options);
}
