// Mounted removable drives, folder listings for the import browser, and eject.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/mounts.hpp"
#include "common/result.hpp"

namespace lf::media {

using lf::MountEntry;
using lf::mount_roots;
using lf::read_mountinfo;

// The mounted volumes (mounted_volumes), hidden names (and the system names a volume list
// never shows) left out; ["/"] when none.
std::vector<std::string> get_connected_drives();

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::optional<uint64_t> modified_at;
};
Json to_json(const DirEntry& e);

// Visible entries of `path`, folders first, then by name byte order; [] when unreadable.
std::vector<DirEntry> read_directory(const std::string& path);

// Whether any visible regular file lies in `path` or below it (links followed, each folder
// walked once, so link cycles end).
bool check_directory_has_files(const std::string& path);

// Unmounts the drive mounted at `drive_path` and powers it off with udisksctl. Only a current
// mounted volume (one the drive lists show) is accepted.
Status eject_drive(const std::string& drive_path);

}  // namespace lf::media
