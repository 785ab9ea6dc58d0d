// Scratch files of the command-line encoder.
#include "aacout/scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace aacout::cli {

// Chooses where temporary data goes and opens a file there whose name is removed at once.
// scratchDirectories lists the candidates in order of preference without repeats, and
// openScratchFile takes the first that works. The caller owns the returned FILE and has to close
// it.
std::vector<std::string> scratchDirectories(const std::string& outputPath) {
    std::vector<std::string> dirs;
    auto add = [&](const std::string& d) {
        if (d.empty()) return;
        for (const auto& have : dirs)
            if (have == d) return;
        dirs.push_back(d);
    };
    if (const char* tmp = std::getenv("TMPDIR")) add(tmp);
    if (!outputPath.empty() && outputPath != "-") {
        const size_t slash = outputPath.find_last_of('/');
        // "out.m4a" gives ".", "/out.m4a" gives "/" and "a/b/out.m4a" gives "a/b".
        add(slash == std::string::npos ? "." : slash == 0 ? "/" : outputPath.substr(0, slash));
    }
    add("/tmp");
    return dirs;
}

FILE* openScratchFile(const std::vector<std::string>& directories, std::string& error) {
    std::string tried;
    for (const auto& dir : directories) {
        // back() needs a non-empty name, which scratchDirectories ensures for its lists.
        std::string pattern = dir + (dir.back() == '/' ? "" : "/") + ".aacout-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            // The open descriptor keeps the data alive; the system frees it on close, even if the
            // program is killed.
            unlink(pattern.c_str());
            if (FILE* f = fdopen(fd, "w+b")) return f;
            close(fd);
        }
        tried += (tried.empty() ? "" : ", ") + dir + " (" + std::strerror(errno) + ")";
    }
    error = "cannot create a temporary file in " + (tried.empty() ? std::string("any directory") : tried);
    return nullptr;
}

}  // namespace aacout::cli
