// What a test needs from outside (a MariaDB server, the shared packet vectors). Run by hand, a
// test without it skips; under scripts/test.sh (TARKO_TEST_REQUIRE=1) the same test fails, so a
// CI run cannot pass with tests silently skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tarko::testing {

inline bool EverythingRequired() {
  const char* v = std::getenv("TARKO_TEST_REQUIRE");
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace tarko::testing

// Skips (by hand) or fails (under the test script) the running test when `available` is false.
#define TARKO_REQUIRE(available, what)                                      \
  do {                                                                      \
    if (!(available)) {                                                     \
      if (::tarko::testing::EverythingRequired())                           \
        GTEST_FAIL() << (what) << " (required: TARKO_TEST_REQUIRE is set)"; \
      else                                                                  \
        GTEST_SKIP() << (what);                                             \
    }                                                                       \
  } while (0)
