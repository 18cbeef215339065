/*
 * Prepares environment variables that child processes inherit, so it must run before they start.
 */
#include "shell/engine_env.hpp"

#include <cstdlib>
#include <string_view>

namespace lf::shell {

std::string tunables_with_mmap_threshold(const char* current) {
  if (!current || !*current) return kMmapThresholdTunable;
  const std::string_view have(current);
  if (have.find("glibc.malloc.mmap_threshold=") != std::string_view::npos) return std::string(have);
  return std::string(have) + ":" + kMmapThresholdTunable;
}

void set_engine_memory_environment() {
  setenv("JSC_useDFGJIT", "false", 0);
  // Overwrites, unlike the line above, because the new value already contains the user's, joined
  // by a colon.
  setenv("GLIBC_TUNABLES", tunables_with_mmap_threshold(std::getenv("GLIBC_TUNABLES")).c_str(), 1);
}

}  // namespace lf::shell
