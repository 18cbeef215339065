/*
 * Builds the places as name and path pairs and turns one into a JSON object.
 */
#include "transfer/drives.hpp"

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
  for (const auto& m : mounted_volumes()) {
    // With no slash, rfind gives npos and adding 1 wraps to 0, keeping the whole text.
    const std::string name = m.mount_point.substr(m.mount_point.rfind('/') + 1);
    if (!is_valid_utf8(name)) continue;
    out.push_back({"Volume (" + name + ")", lossy_utf8(m.mount_point)});
  }
  return out;
}

}  // namespace lf::transfer
