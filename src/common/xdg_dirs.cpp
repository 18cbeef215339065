#include "common/xdg_dirs.hpp"

#include <cstdlib>
#include <fstream>

#include "common/app_paths.hpp"

namespace lf {

std::string xdg_config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : home_dir() + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string xdg_user_dir(std::string_view key, std::string_view fallback) {
  const std::string home = home_dir();
  std::ifstream in(xdg_config_home() + "/user-dirs.dirs");
  const std::string want = "XDG_" + std::string(key) + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/') {
      while (v.size() > 1 && v.back() == '/') v.pop_back();
      return v;
    }
  }
  return home + "/" + std::string(fallback);
}

}  // namespace lf
