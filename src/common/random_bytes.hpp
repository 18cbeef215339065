#pragma once
// Bytes from the kernel's random source, for tokens, ids and nonces. The kernel's pool needs no
// start-up, where a user-space generator seeds itself on first use.
#include <cstddef>

namespace lf {

// Fills `out` with `n` random bytes; false only if the kernel gives none.
bool random_bytes(void* out, size_t n);

}  // namespace lf
