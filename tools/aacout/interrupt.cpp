// Signal handling of the command-line encoder.
#include "aacout/interrupt.h"

#include <csignal>

namespace aacout::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onSignal(int sig) {
    if (gInterrupted) {
        // Second signal: default action (terminate).
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    gInterrupted = 1;
}

}  // namespace

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read of a pipe returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return gInterrupted != 0; }

}  // namespace aacout::cli
