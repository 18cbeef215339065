#include "storage/clock.hpp"

#include <chrono>

namespace lf::storage {

uint64_t now_secs() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

}  // namespace lf::storage
