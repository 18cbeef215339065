// Folder statistics: what a folder tree holds, and the size and identity of its volume.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_util.hpp"

namespace lf::storage {

struct DirectoryStats {
  std::string path;
  bool exists = false;
  uint64_t size_bytes = 0;
  uint64_t file_count = 0;
  uint64_t disk_total_bytes = 0;
  uint64_t disk_free_bytes = 0;
  std::string volume_id;
};
Json to_json(const DirectoryStats& s);

struct TreeTotals {
  uint64_t bytes = 0;  // saturating
  uint64_t count = 0;
  std::optional<int64_t> newest_mtime;  // only when asked for
};

// Every entry of the tree that is not a folder, at its own size (links never followed, the
// Trash record files skipped). Unreadable parts add nothing. The given path itself is listed
// even when it is a link to a folder. With `with_mtime`, also the newest modification time of
// the given folder and of every entry inside it (Trash record files included).
TreeTotals measure_tree(const std::string& path, bool with_mtime = false);

struct VolumeSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // available to unprivileged users
};
// statvfs of the path; zeros when it fails.
VolumeSpace volume_space(const std::string& path);

// The device number of the file system holding the path (links followed), in decimal;
// "" when its status cannot be read.
std::string volume_id(const std::string& path);

// The answer of get_directory_stats. Never fails.
DirectoryStats directory_stats(const std::string& path);

}  // namespace lf::storage
