#include "transfer/drives.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "common/utf8.hpp"

namespace lf::transfer {

namespace {

std::string user_name() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return {};
}

// Mount-table fields escape space, tab, newline and backslash as \ooo.
std::string unescape_mount_path(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string strip_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Json to_json(const DriveInfo& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["path"] = d.path;
  return j;
}

std::vector<std::string> mount_roots() {
  std::vector<std::string> roots;
  if (const char* env = std::getenv("LUMENFOLD_MOUNT_ROOTS"); env) {
    std::stringstream ss(env);
    for (std::string r; std::getline(ss, r, ':');)
      if (!r.empty()) roots.push_back(strip_trailing_slashes(r));
    return roots;
  }
  std::string user = user_name();
  if (!user.empty()) {
    roots.push_back("/media/" + user);
    roots.push_back("/run/media/" + user);
  }
  return roots;
}

std::vector<DriveInfo> get_local_drives() {
  std::vector<DriveInfo> out{{"Root (/)", "/"}};
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return out;
  auto roots = mount_roots();
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    // Fields: id, parent id, major:minor, root, mount point, ...
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount_point;
    if (!(fields >> id >> parent >> dev >> root >> mount_point)) continue;
    std::string mp = unescape_mount_path(mount_point);
    size_t slash = mp.rfind('/');
    if (slash == std::string::npos || slash + 1 >= mp.size()) continue;
    std::string folder = slash == 0 ? "/" : mp.substr(0, slash);
    std::string name = mp.substr(slash + 1);
    bool under_root = false;
    for (const auto& r : roots) under_root = under_root || folder == r;
    if (!under_root || !is_valid_utf8(name) || !seen.insert(mp).second) continue;
    out.push_back({"Volume (" + name + ")", lossy_utf8(mp)});
  }
  return out;
}

}  // namespace lf::transfer
