#include "media/folder_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace lf::media {
namespace {

constexpr unsigned kWant =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;
constexpr size_t kMaxWatched = 16;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

uint64_t mix_time(uint64_t h, const struct statx_timestamp& t) {
  return mix(mix(h, static_cast<uint64_t>(t.tv_sec)), t.tv_nsec);
}

uint64_t mix_statx(uint64_t h, const struct statx& sx) {
  h = mix(h, sx.stx_mask);
  h = mix(h, makedev(sx.stx_dev_major, sx.stx_dev_minor));
  h = mix(h, sx.stx_ino);
  h = mix(h, sx.stx_mode);
  h = mix(h, sx.stx_size);
  h = mix_time(h, sx.stx_mtime);
  h = mix_time(h, sx.stx_ctime);
  return mix_time(h, sx.stx_btime);
}

// What a watched folder's last full look found.
struct Watched {
  std::string folder;
  int wd = -1;
  bool dirty = true;
  uint64_t stamp = 0;
  // Sub-folders, links and files with other names elsewhere: a change made inside them or
  // through another name raises no event on this folder.
  std::vector<std::string> rechecked;
  uint64_t rechecked_hash = 0;
};

// File systems whose changes may come from elsewhere, which inotify never hears of.
bool remote_fs(int fd) {
  struct statfs fs{};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case CODA_SUPER_MAGIC:
    case 0x00C36400UL:  // Ceph
    case AFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

class Watcher {
 public:
  Watcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

  // The stored stamp when nothing changed since it was taken, else 0; `slot` is the folder's
  // entry when it is watched.
  uint64_t known(const std::string& folder, Watched*& slot) {
    drain();
    slot = nullptr;
    for (auto it = list_.begin(); it != list_.end(); ++it)
      if (it->folder == folder) {
        list_.splice(list_.begin(), list_, it);  // most recently used first
        slot = &list_.front();
        if (slot->dirty || slot->stamp == 0) return 0;
        return recheck(folder, slot->rechecked) == slot->rechecked_hash ? slot->stamp : 0;
      }
    return 0;
  }

  Watched* watch(const std::string& folder) {
    if (fd_ < 0) return nullptr;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(),
                                       IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY |
                                           IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    if (wd < 0) return nullptr;
    list_.remove_if([&](const Watched& w) { return w.folder == folder; });
    if (list_.size() >= kMaxWatched) {
      const int old = list_.back().wd;
      list_.pop_back();
      // Two paths of one folder share one watch.
      if (std::none_of(list_.begin(), list_.end(), [&](const Watched& w) { return w.wd == old; }) && old != wd)
        forget(old);
    }
    list_.push_front(Watched{folder, wd, false, 0, {}, 0});
    return &list_.front();
  }

  static uint64_t recheck(const std::string& folder, const std::vector<std::string>& names) {
    uint64_t h = 0;
    struct statx sx{};
    h = ::statx(AT_FDCWD, folder.c_str(), 0, kWant, &sx) == 0 ? mix_statx(h, sx) : mix(h, errno);
    for (const auto& n : names)
      h = ::statx(AT_FDCWD, (folder + "/" + n).c_str(), 0, kWant, &sx) == 0 ? mix_statx(h, sx) : mix(h, errno);
    return h;
  }

 private:
  void forget(int wd) {
    if (wd >= 0) ::inotify_rm_watch(fd_, wd);
  }

  void drain() {
    if (fd_ < 0) return;
    alignas(struct inotify_event) char buf[16384];
    while (true) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        for (auto it = list_.begin(); it != list_.end(); ++it) {
          if ((ev->mask & IN_Q_OVERFLOW) == 0 && it->wd != ev->wd) continue;
          it->dirty = true;
          if (ev->mask & IN_IGNORED) it->wd = -1;
        }
      }
    }
  }

  int fd_;
  std::list<Watched> list_;
};

std::mutex g_mutex;
Watcher& watcher() {
  static Watcher w;
  return w;
}

}  // namespace

uint64_t folder_stamp(const std::string& folder) {
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  std::lock_guard<std::mutex> lock(g_mutex);
  Watched* slot = nullptr;
  if (const uint64_t known = watcher().known(folder, slot)) {
    ::closedir(dir);
    return known;
  }
  if (slot == nullptr || slot->wd < 0) slot = remote_fs(dfd) ? nullptr : watcher().watch(folder);
  if (slot) slot->dirty = false;

  struct statx self{};
  if (::statx(dfd, "", AT_EMPTY_PATH, kWant, &self) != 0) {
    ::closedir(dir);
    return 0;
  }
  std::vector<std::string> rechecked;
  // Entries are summed, so the listing's order does not count.
  uint64_t sum = 0;
  while (struct dirent* d = ::readdir(dir)) {
    if (d->d_name[0] == '.' || d->d_name[0] == 0) continue;
    uint64_t h = 1469598103934665603ULL;
    for (const char* c = d->d_name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    // The entry's own times and the link's target: the scan reads both.
    struct statx sx{};
    for (int flags : {AT_SYMLINK_NOFOLLOW, 0}) {
      if (::statx(dfd, d->d_name, flags, kWant, &sx) != 0) {
        h = mix(h, static_cast<uint64_t>(errno));
        break;
      }
      h = mix_statx(h, sx);
      if (flags == AT_SYMLINK_NOFOLLOW && (S_ISDIR(sx.stx_mode) || S_ISLNK(sx.stx_mode) || sx.stx_nlink > 1))
        rechecked.emplace_back(d->d_name);
      if (!S_ISLNK(sx.stx_mode)) break;
    }
    sum += mix(h, 0);
  }
  ::closedir(dir);
  // Nothing but what the folder holds, not the clock: a folder at rest keeps its stamp, files
  // dated ahead of the clock too. A file being written changes its size or times between two looks.
  uint64_t stamp = mix(mix_statx(0, self), sum) & ((uint64_t{1} << 53) - 1);
  if (stamp == 0) stamp = 1;
  if (slot) {
    slot->stamp = stamp;
    slot->rechecked_hash = Watcher::recheck(folder, rechecked);
    slot->rechecked = std::move(rechecked);
  }
  return stamp;
}

}  // namespace lf::media
