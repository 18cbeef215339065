#include "transfer/drives.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "common/mounts.hpp"
#include "common/utf8.hpp"

namespace lf::transfer {


Json to_json(const DriveInfo& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["path"] = d.path;
  return j;
}

std::vector<DriveInfo> get_local_drives() {
  std::vector<DriveInfo> out{{"Root (/)", "/"}};
  const auto roots = mount_roots();
  std::set<std::string> seen;
  for (const auto& m : read_mountinfo()) {
    const std::string& mp = m.mount_point;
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
