// Large buffers filled at once (a listing of a million entries, its JSON) are asked to be
// backed by huge pages where the system allows it: touching fresh memory one small page at a
// time costs far more than filling it (on some virtual machines about 30 µs a page, 0.8 s of
// CPU for 100 MB; with 2 MiB pages a fiftieth of that).
#pragma once
#include <cstddef>

namespace lf {

// A hint for the whole pages inside [data, data + bytes) not yet touched; a buffer under a few
// MiB, or a system that keeps huge pages off, is left as it is.
void prefer_huge_pages(const void* data, size_t bytes);

}  // namespace lf
