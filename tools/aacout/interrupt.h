// SIGINT (Ctrl-C) and SIGTERM. The first signal asks every running encode to
// finish its file cleanly (a playable file holding every sample read so far)
// and the program then exits 128 + the signal number (130, 143). The program
// ends at once with that status, removing the outputs it had not finished
// and naming each on stderr, on a second signal that comes more than
// kRepeatMillis after the first, or on any signal while an encoder has been
// inside the library for longer than kStuckMillis without completing a frame
// (a library that stopped making progress cannot finish cleanly). A signal
// within kRepeatMillis of the first is the same request delivered again:
// timeout(1) and service managers send one kill to the process and then to
// its process group, and a person does not press Ctrl-C twice that fast.
#pragma once
#include <cstdint>

namespace aacout::cli {

constexpr int kWatchSlots = 256;        // encodes watched at once (one per worker)
constexpr int64_t kStuckMillis = 1000;  // in the library this long without a frame: stuck
constexpr int64_t kRepeatMillis = 250;  // a second signal this soon repeats the first

void installInterruptHandler();
bool interrupted();
// 128 + the first signal's number, or 0 when none arrived.
int interruptExitStatus();

// Progress of the encode in `slot` (0 .. kWatchSlots - 1), for the handler:
// enterLibrary before a call that may encode frames, frameDone for each frame
// the library hands over, leaveLibrary after the call.
void enterLibrary(int slot);
void frameDone(int slot);
void leaveLibrary(int slot);
// The unfinished output of `slot`, removed if the program ends at once
// (nullptr: none). The string must stay valid until it is cleared.
void setUnfinishedOutput(int slot, const char* path);

// RAII form of enterLibrary/leaveLibrary.
class LibraryCall {
  public:
    explicit LibraryCall(int slot) : slot_(slot) { enterLibrary(slot_); }
    ~LibraryCall() { leaveLibrary(slot_); }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

  private:
    int slot_;
};

}  // namespace aacout::cli
