/*
 * Joins and splits path strings by looking for '/' alone. entry_name strips trailing slashes
 * first, because last_component would otherwise give an empty name.
 */
#include "common/paths.hpp"

namespace lf {

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string last_component(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string entry_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "a/b//" has become "a/b" and gives "b"; "/" stays and gives an empty name.
  std::string name = last_component(path);
  return name == ".." || name == "." ? std::string() : name;
}

std::string parent_dir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace lf
