// Scratch files: $TMPDIR first, then the output's directory, then /tmp; a
// directory that takes no file is passed over, and the file is unlinked.
#include "aacout/scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

// The path a descriptor's file had ("... (deleted)" once unlinked).
std::string pathOf(FILE* f) {
    // One byte is held back because readlink adds no terminating zero. The string is built from
    // the returned length, not from a terminator.
    char link[PATH_MAX] = {};
    const std::string fd = "/proc/self/fd/" + std::to_string(fileno(f));
    const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// Saves TMPDIR and puts it back, since the environment belongs to the whole process and a changed
// value would leak into later tests.
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) saved_ = t, hadTmpdir_ = true;
    }
    void TearDown() override {
        if (hadTmpdir_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::string saved_;
    // Tells an unset TMPDIR from one set to an empty string, so that TearDown restores the right
    // state.
    bool hadTmpdir_ = false;
};

// Checks the order of names only. A bare file name gives ".", standard output adds no directory of
// its own, and a file in the root gives "/" instead of an empty name.
TEST_F(ScratchTest, DirectoriesInOrder) {
    setenv("TMPDIR", "/big/disk", 1);
    EXPECT_EQ(cli::scratchDirectories("out/dir/song.m4a"), (std::vector<std::string>{"/big/disk", "out/dir", "/tmp"}));
    EXPECT_EQ(cli::scratchDirectories("song.m4a"), (std::vector<std::string>{"/big/disk", ".", "/tmp"}));
    EXPECT_EQ(cli::scratchDirectories("-"), (std::vector<std::string>{"/big/disk", "/tmp"}));
    unsetenv("TMPDIR");
    EXPECT_EQ(cli::scratchDirectories("/music/a.m4a"), (std::vector<std::string>{"/music", "/tmp"}));
    EXPECT_EQ(cli::scratchDirectories("/a.m4a"), (std::vector<std::string>{"/", "/tmp"}));
}

TEST_F(ScratchTest, FirstDirectoryThatTakesAFile) {
    ScratchDir dir;
    std::string error;
    FILE* f = cli::openScratchFile({dir.file("missing"), dir.path()}, error);
    ASSERT_NE(f, nullptr) << error;
    const std::string path = pathOf(f);
    // rfind with position 0 is a prefix test: the file must lie directly in the second directory,
    // because the first does not exist.
    EXPECT_EQ(path.rfind(dir.path() + "/.aacout-", 0), 0u) << path;
    EXPECT_NE(path.find("(deleted)"), std::string::npos) << path;
    // The unlinked file must still take data through its open stream.
    EXPECT_GE(std::fputs("scratch data", f), 0);
    std::fclose(f);
    FILE* none = cli::openScratchFile({dir.file("missing"), dir.file("also-missing")}, error);
    EXPECT_EQ(none, nullptr);
    // When no directory works, the message must name the last one tried.
    EXPECT_NE(error.find("also-missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace aacout::test
