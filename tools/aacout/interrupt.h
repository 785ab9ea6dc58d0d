// Ctrl-C (SIGINT) and SIGTERM: the first asks the encoder to finish the current
// file cleanly; a second one ends the program at once.
#pragma once

namespace aacout::cli {

void installInterruptHandler();
bool interrupted();

}  // namespace aacout::cli
