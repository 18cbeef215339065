// What the engine's own processes inherit from the window's environment, set before the first of
// them starts. Without the optimising JIT tier the page keeps about 7 MiB less of compiled code and
// its compiler's memory, for about 15 % on the rare hot loop (the baseline JIT still compiles it).
// A fixed malloc threshold sends every block over 128 KiB (painting buffers, decoded fonts) to
// mmap, so it goes back to the system when freed; glibc's sliding threshold kept such blocks in
// the heap for good once the first was freed.
#pragma once
#include <string>

namespace lf::shell {

inline constexpr const char* kMmapThresholdTunable = "glibc.malloc.mmap_threshold=131072";

// GLIBC_TUNABLES with the fixed threshold added; one the user already gave is kept.
std::string tunables_with_mmap_threshold(const char* current);

// Sets JSC_useDFGJIT (unless set) and GLIBC_TUNABLES for the processes started from here on.
void set_engine_memory_environment();

}  // namespace lf::shell
