// Scratch files of the command-line encoder (the M4A writer's frame data, a
// copy of stdin for libsndfile): unlinked temporary files in $TMPDIR when it
// is set, else beside the output, else in /tmp.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace aacout::cli {

// The directories to try, in order, for scratch data of an encode writing
// `outputPath` ("-" or empty: no output directory).
std::vector<std::string> scratchDirectories(const std::string& outputPath);

// An unlinked read/write temporary file in the first of `directories` that
// takes one; nullptr with a message naming every directory tried.
FILE* openScratchFile(const std::vector<std::string>& directories, std::string& error);

}  // namespace aacout::cli
