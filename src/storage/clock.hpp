// The time the Trash code works with: whole seconds since the epoch, replaceable in tests.
#pragma once
#include <cstdint>
#include <functional>

namespace lf::storage {

using Clock = std::function<uint64_t()>;

// The system time in whole seconds, or 0 when it reads at or before the epoch.
uint64_t now_secs();

}  // namespace lf::storage
