// The program's malloc settings, set once at start before any thread.
#pragma once

namespace lf {

// Fixed thresholds in place of glibc's moving ones. Once a large block had been freed (a folder
// listing's text), glibc raised its trim threshold to twice that block, so a worker thread's arena
// kept that much free at its top; malloc_trim never gives back a worker arena's top. With fixed
// thresholds the arena's top is given back past 4 MiB, and blocks of 4 MiB or more are mapped
// on their own.
void use_fixed_malloc_thresholds();

}  // namespace lf
