// The local pane's quick places: the root folder and every mounted removable volume.
#pragma once
#include <string>
#include <vector>

#include "common/json_util.hpp"

namespace lf::transfer {

struct DriveInfo {
  std::string name;
  std::string path;
};

Json to_json(const DriveInfo& d);

// "Root (/)" first, then "Volume (<name>)" for each mount point directly under a mount root,
// in mount-table order. Never fails: an unreadable mount table gives the root alone.
std::vector<DriveInfo> get_local_drives();

}  // namespace lf::transfer
