// The engine's processes get the fixed malloc threshold beside whatever tunables the user gave.
#include <gtest/gtest.h>

#include "shell/engine_env.hpp"

using lf::shell::tunables_with_mmap_threshold;

// A threshold the user already set leaves the string unchanged; otherwise the entry is appended
// after a colon. Null and empty input both give the entry alone, without a stray colon.
TEST(EngineEnvironment, TheThresholdJoinsTheUsersTunablesAndNeverReplacesTheirs) {
  const struct {
    const char* given;
    const char* wanted;
  } cases[] = {
      {nullptr, "glibc.malloc.mmap_threshold=131072"},
      {"", "glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.arena_max=4", "glibc.malloc.arena_max=4:glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576"},
  };
  // Streaming a null char pointer is undefined, so the message substitutes a word.
  for (const auto& c : cases) EXPECT_EQ(tunables_with_mmap_threshold(c.given), c.wanted) << (c.given ? c.given : "(unset)");
}
