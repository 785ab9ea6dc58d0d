// Signal handling of the command-line encoder, in forked children that stand
// for an encode: the first signal is a request to finish, a second one or any
// signal while the encode is stuck inside the library ends the process at
// once with 128 + the signal, removing the unfinished output; the same kill
// delivered twice within a moment (timeout(1) signals the process and then
// its group) is one request to finish.
#include "aacout/interrupt.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

enum class Child {
    Progressing,  // frames complete every 10 ms; ends by itself 800 ms after the first signal
    Stuck,        // enters the library and never completes a frame
    Reading,      // outside the library (waiting for input); ends by itself once interrupted
};

struct SignalCase {
    const char* name;
    Child child;
    int firstSignal;
    int secondSignal;  // 0 = none
    int gapMillis;     // between the two signals
    int expectStatus;  // exit status of the child
    bool outputRemoved;
    friend std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }
};

class InterruptTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(InterruptTest, EndsAsTheSignalsSay) {
    const SignalCase& c = GetParam();
    ScratchDir dir;
    const std::string output = dir.file("out.aac");
    ASSERT_TRUE(writeFile(output, {1, 2, 3}));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cli::installInterruptHandler();
        cli::setUnfinishedOutput(0, output.c_str());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (c.child == Child::Stuck) cli::enterLibrary(0);
        std::chrono::steady_clock::time_point finishAt{};
        while (std::chrono::steady_clock::now() < until) {
            if (c.child == Child::Progressing) {
                const cli::LibraryCall call(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                cli::frameDone(0);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (c.child != Child::Stuck && cli::interrupted()) {
                // Finishing the output takes a while; then it is complete and stays.
                const auto now = std::chrono::steady_clock::now();
                if (finishAt == std::chrono::steady_clock::time_point{})
                    finishAt = now + std::chrono::milliseconds(800);
                if (now >= finishAt) {
                    cli::setUnfinishedOutput(0, nullptr);
                    _exit(cli::interruptExitStatus());
                }
            }
        }
        _exit(99);  // the hang guard: no signal ended the child
    }
    // Stuck for longer than the handler's limit before the first signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(cli::kStuckMillis + 300));
    kill(pid, c.firstSignal);
    if (c.secondSignal != 0) {
        if (c.gapMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMillis));
        kill(pid, c.secondSignal);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WEXITSTATUS(raw), c.expectStatus);
    EXPECT_EQ(access(output.c_str(), F_OK) != 0, c.outputRemoved);
}

// A second signal while the progressing child is still finishing (500 ms
// after the first) ends it at once; one sent 20 ms after the first (the
// first has been handled: pending signals of one kind would merge) or
// within the repeat window does not.
INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    ::testing::Values(SignalCase{"progress_sigint_finishes", Child::Progressing, SIGINT, 0, 0, 130, false},
                      SignalCase{"progress_sigterm_finishes", Child::Progressing, SIGTERM, 0, 0, 143, false},
                      SignalCase{"reading_sigterm_finishes", Child::Reading, SIGTERM, 0, 0, 143, false},
                      SignalCase{"second_signal_ends_at_once", Child::Progressing, SIGINT, SIGTERM, 500, 130, true},
                      SignalCase{"repeated_sigterm_finishes", Child::Progressing, SIGTERM, SIGTERM, 20, 143, false},
                      SignalCase{"repeat_within_window_finishes", Child::Progressing, SIGINT, SIGINT,
                                 static_cast<int>(cli::kRepeatMillis) / 4, 130, false},
                      SignalCase{"stuck_sigterm_ends_at_once", Child::Stuck, SIGTERM, 0, 0, 143, true},
                      SignalCase{"stuck_sigint_ends_at_once", Child::Stuck, SIGINT, 0, 0, 130, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aacout::test
