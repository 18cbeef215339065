#pragma once
// Bytes from the kernel's random source, for tokens, ids and nonces. The kernel's pool needs no
// start-up, where a user-space generator seeds itself on first use.
#include <cstddef>
#include <string>

namespace lf {

// Fills `out` with `n` random bytes; false only if the kernel gives none.
bool random_bytes(void* out, size_t n);

// `bytes` random bytes as lower-case hex; empty if the kernel gives none.
std::string random_hex(size_t bytes);

}  // namespace lf
