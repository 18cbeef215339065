// A number standing for everything the folder scan reads from one folder, so that a quiet
// rescan of a folder where nothing changed can be answered without scanning.
#pragma once
#include <cstdint>
#include <string>

namespace lf::media {

// Changes whenever anything `scan_dir_inner` reads from `folder` may have changed: the folder's
// own identity and times, every entry's name, and each entry's inode, type, size and change,
// modification and birth times (a link's target's too), and on nothing else: not the clock, so
// files dated ahead of it keep their stamp. Never 0, fits in 53 bits (the page holds
// it exactly); 0 when the folder cannot be listed.
// On local file systems the folder is watched (inotify): while no event came, only the folder,
// its sub-folders and its links are looked at again, not every photo.
uint64_t folder_stamp(const std::string& folder);

}  // namespace lf::media
