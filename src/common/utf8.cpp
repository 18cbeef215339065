#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace lf {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
// Follows the Unicode "maximal subpart" rules: overlongs, surrogates and > U+10FFFF are invalid.
size_t valid_sequence(std::string_view s, size_t i, size_t* bad_len) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  *bad_len = 1;
  if (c < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) { need = 2; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) { need = 2; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) { need = 3; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) { need = 3; hi = 0x8F; }
  else return 0;
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t t = b(i + k);
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    *bad_len = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t bad;
  for (size_t i = 0; i < s.size();) {
    // Eight ASCII bytes at a time: most texts are mostly ASCII.
    if (uint64_t w; i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const size_t n = valid_sequence(s, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t bad;
  for (size_t i = 0; i < s.size();) {
    const size_t n = valid_sequence(s, i, &bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

namespace {

constexpr uint32_t kEscapeBase = 0xEF00;

void append_escaped_byte(std::string& out, uint8_t b) {
  const uint32_t cp = kEscapeBase + b;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// U+EF80..U+EFFF is EE BE 80 .. EE BF BF.
bool is_escape_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<uint8_t>(s[i]) == 0xEE &&
         (static_cast<uint8_t>(s[i + 1]) == 0xBE || static_cast<uint8_t>(s[i + 1]) == 0xBF) &&
         (static_cast<uint8_t>(s[i + 2]) & 0xC0) == 0x80;
}

}  // namespace

std::string escape_name_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t bad;
  for (size_t i = 0; i < s.size();) {
    const size_t n = valid_sequence(s, i, &bad);
    if (n && !is_escape_at(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else if (n) {
      for (size_t k = 0; k < n; ++k) append_escaped_byte(out, static_cast<uint8_t>(s[i + k]));
      i += n;
    } else {
      append_escaped_byte(out, static_cast<uint8_t>(s[i]));
      ++i;
    }
  }
  return out;
}

std::string unescape_name_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (is_escape_at(s, i)) {
      const uint32_t cp = ((static_cast<uint8_t>(s[i + 1]) & 0x3F) << 6) | (static_cast<uint8_t>(s[i + 2]) & 0x3F);
      out += static_cast<char>(0x80 | (cp & 0x7F));
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace lf
