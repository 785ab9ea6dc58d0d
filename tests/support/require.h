// Prerequisites of a test that the repository cannot ship (a decoder library,
// libsndfile): missing under CI (CI set, and not "false" or "0") they fail the
// test, elsewhere they skip it, so that a CI run cannot report "all passed"
// with checks that never ran. The cross-build steps, whose targets lack some
// of them by design, set AACOUT_PREREQUISITES_OPTIONAL=1 and count the skips.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace aacout::test {

inline bool prerequisitesRequired() {
    const char* optional = std::getenv("AACOUT_PREREQUISITES_OPTIONAL");
    if (optional != nullptr && std::strcmp(optional, "1") == 0) return false;
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

}  // namespace aacout::test

// In a TEST body: fails (under CI) or skips unless `condition` holds.
#define AACOUT_REQUIRE(condition, what)                  \
  do {                                                   \
    if (!(condition)) {                                  \
      if (::aacout::test::prerequisitesRequired()) {     \
        FAIL() << what << " missing: required under CI"; \
      } else {                                           \
        GTEST_SKIP() << what << " not available";        \
      }                                                  \
    }                                                    \
  } while (0)
