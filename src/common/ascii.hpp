// ASCII-only case handling for protocol and file-name text: bytes outside A-Z stay as they are,
// whatever the locale.
#pragma once
#include <string>
#include <string_view>

namespace lf {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

// `text` begins with `lower_prefix` (given in lower case), ignoring the case of ASCII letters.
inline bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
  return true;
}

}  // namespace lf
