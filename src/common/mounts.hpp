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

// The volumes both drive lists show: mount points directly inside one of the mount roots, as
// a file manager shows the media folder (a mount nested inside a volume, or deeper below a
// root, is no volume of its own). Each point once, in the table's order, with the entry last
// mounted there (the one visible).
std::vector<MountEntry> mounted_volumes(const std::vector<MountEntry>& table, const std::vector<std::string>& roots);
std::vector<MountEntry> mounted_volumes();

}  // namespace lf
