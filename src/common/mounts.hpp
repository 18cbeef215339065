// The mount table and the folders under which removable media are mounted.
#pragma once
#include <string>
#include <vector>

namespace lf {

// $USER, else the password database's name for this user; empty when neither is known.
std::string current_user_name();

// LUMENFOLD_MOUNT_ROOTS (colon-separated) when set, else /media/$USER and /run/media/$USER.
std::vector<std::string> mount_roots();

struct MountEntry {
  std::string mount_point;  // escapes of the mount table decoded
  std::string source;       // the mounted device, e.g. /dev/sdb1
  std::string fstype;
};

// The current mounts of this process, in the mount table's order; empty when unreadable.
std::vector<MountEntry> read_mountinfo(const std::string& path = "/proc/self/mountinfo");

}  // namespace lf
