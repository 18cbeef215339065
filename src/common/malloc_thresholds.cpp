/*
 * Sets both thresholds to 4 MiB, which also stops glibc's dynamic adjustment.
 */
#include "common/malloc_thresholds.hpp"

#include <malloc.h>

namespace lf {

void use_fixed_malloc_thresholds() {
  constexpr int kThreshold = 4 << 20;
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
}

}  // namespace lf
