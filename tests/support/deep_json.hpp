// Generated nesting for the readers of outside JSON: the depths around their bound and far past
// it, in each shape, and the same brackets where they do not nest (inside a string).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace lf::test {

enum class Nest { Arrays, Objects, Mixed, InString };

// `depth` levels around `core` (arrays, objects keyed "k", or both by turns); InString holds
// the brackets of `depth` levels, with escaped quotes among them, as one string's text.
inline std::string nested(size_t depth, Nest shape, const std::string& core = "1") {
  std::string open, close;
  open.reserve(depth * 5);
  close.reserve(depth);
  for (size_t i = 0; i < depth; ++i) {
    const bool array = shape == Nest::Arrays || (shape == Nest::Mixed && i % 2 == 0);
    if (shape == Nest::InString) {
      open += i % 7 == 3 ? "[\\\"{" : "[{";
      continue;
    }
    open += array ? "[" : "{\"k\":";
    close += array ? "]" : "}";
  }
  if (shape == Nest::InString) return "\"" + open + "\"";
  std::string out = open + core;
  out.append(close.rbegin(), close.rend());
  return out;
}

// The depths every reader is tried with: the bound's neighbours and far beyond.
inline const std::vector<size_t>& deep_cases() {
  static const std::vector<size_t> depths = {511, 512, 513, 100000, 1000000};
  return depths;
}

inline const std::vector<Nest>& nest_shapes() {
  static const std::vector<Nest> shapes = {Nest::Arrays, Nest::Objects, Nest::Mixed, Nest::InString};
  return shapes;
}

inline const char* nest_name(Nest n) {
  switch (n) {
    case Nest::Arrays: return "arrays";
    case Nest::Objects: return "objects";
    case Nest::Mixed: return "mixed";
    case Nest::InString: return "in a string";
  }
  return "";
}

}  // namespace lf::test
