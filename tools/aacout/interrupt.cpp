// Signal handling of the command-line encoder. The handler only touches
// lock-free atomics and calls async-signal-safe functions (clock_gettime,
// strlen, write, unlink, _exit).
#include "aacout/interrupt.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace aacout::cli {
namespace {

std::atomic<int> gSignal{0};       // the first signal's number
std::atomic<int64_t> gFirstAt{0};  // ms of the first signal

struct Watch {
    std::atomic<int64_t> inLibrarySince{0};  // ms of the last frame or of entry; 0 = outside
    std::atomic<const char*> unfinished{nullptr};
};
Watch gWatch[kWatchSlots];

static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler reads these");
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads these");

int64_t nowMillis() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Never 0: 0 marks a slot outside the library.
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000 + 1;
}

bool slotValid(int slot) {
    return slot >= 0 && slot < kWatchSlots;
}

void say(const char* text) {
    if (write(STDERR_FILENO, text, strlen(text)) < 0) return;  // nothing to do about a closed stderr
}

// Ends the program, removing the outputs it had not finished (an M4A file is
// unplayable before its moov box; an ADTS or raw file ends mid-stream), each
// named on stderr.
[[noreturn]] void endNow(int status, const char* why) {
    say("aacout: ");
    say(why);
    say("; ending at once\n");
    for (Watch& w : gWatch)
        if (const char* path = w.unfinished.load(); path != nullptr && unlink(path) == 0) {
            say("aacout: removed the unfinished output ");
            say(path);
            say("\n");
        }
    _exit(status);
}

void onSignal(int sig) {
    const int64_t now = nowMillis();
    int expected = 0;
    if (!gSignal.compare_exchange_strong(expected, sig)) {
        // The same kill delivered twice (timeout and service managers signal
        // the process and then its group) is one request to finish.
        const int64_t first = gFirstAt.load();
        if (first != 0 && now - first <= kRepeatMillis) return;
        endNow(128 + expected, "second signal");
    }
    gFirstAt.store(now);
    for (const Watch& w : gWatch) {
        const int64_t since = w.inLibrarySince.load();
        if (since != 0 && now - since > kStuckMillis) endNow(128 + sig, "the encoder is not making progress");
    }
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

bool interrupted() {
    return gSignal.load() != 0;
}

int interruptExitStatus() {
    const int sig = gSignal.load();
    return sig == 0 ? 0 : 128 + sig;
}

void enterLibrary(int slot) {
    if (slotValid(slot)) gWatch[slot].inLibrarySince.store(nowMillis());
}

void frameDone(int slot) {
    if (slotValid(slot) && gWatch[slot].inLibrarySince.load() != 0) gWatch[slot].inLibrarySince.store(nowMillis());
}

void leaveLibrary(int slot) {
    if (slotValid(slot)) gWatch[slot].inLibrarySince.store(0);
}

void setUnfinishedOutput(int slot, const char* path) {
    if (slotValid(slot)) gWatch[slot].unfinished.store(path);
}

}  // namespace aacout::cli
