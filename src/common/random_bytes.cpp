/*
 * Fills buffers from getrandom and writes such bytes as hex, two digits for each, so random_hex(3)
 * gives six characters.
 */
#include "common/random_bytes.hpp"

#include <cerrno>
#include <sys/random.h>
#include <sys/types.h>

#include <vector>

namespace lf {

bool random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may give fewer bytes than asked for, so the loop continues after those already
    // filled.
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (!random_bytes(b.data(), b.size())) return {};
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace lf
