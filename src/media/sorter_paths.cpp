#include "media/sorter_paths.hpp"

#include <vector>

namespace lf::media {
namespace {

// Components in the manner of a path parser: a leading root, "." dropped except first.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p[0] == '/') out.emplace_back("/");
  size_t i = 0;
  bool first = true;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && !(c == "." && !(first && out.empty()))) out.push_back(c);
    if (!c.empty() || j > 0) first = false;
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::optional<std::string> last_component(std::string_view path) {
  auto c = components(path);
  if (c.empty()) return std::nullopt;
  const auto last = c.back();
  if (last == "/" || last == ".." || last == ".") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> parent_path(std::string_view path) {
  auto c = components(path);
  if (c.empty() || (c.size() == 1 && c[0] == "/")) return std::nullopt;
  c.pop_back();
  std::string out;
  for (const auto part : c) {
    if (part == "/") {
      out.push_back('/');  // the root comes first only
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part.data(), part.size());
  }
  return out;
}

NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace lf::media
