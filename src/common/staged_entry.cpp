#include "common/staged_entry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/move_noreplace.hpp"
#include "common/safe_move.hpp"

namespace lf {
namespace {

constexpr std::string_view kPrefix = ".lf-partial-";

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string random_name() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Never short in practice; the pid and a counter still make a clash unlikely, and O_EXCL refuses one.
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long v = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^ ++counter;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  std::string name(kPrefix);
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

bool same_inode(int fd, int dirfd, const char* name) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::fstatat(dirfd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

bool is_staging_name(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

void sweep_staging(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  std::vector<std::string> found;
  if (DIR* d = ::fdopendir(::fcntl(dfd, F_DUPFD_CLOEXEC, 0))) {
    while (dirent* de = ::readdir(d))
      if (is_staging_name(de->d_name)) found.emplace_back(de->d_name);
    ::closedir(d);
  }
  for (const auto& name : found) {
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) ::unlinkat(dfd, name.c_str(), 0);  // a link is never one of ours
      continue;
    }
    // A running copy holds its lock until it commits or discards; a killed one holds none.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_inode(fd, dfd, name.c_str())) {
      struct stat st{};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) (void)remove_tree(join(dir, name));
      else ::unlinkat(dfd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dfd);
}

StagedEntry::StagedEntry(StagedEntry&& o) noexcept { *this = std::move(o); }

StagedEntry& StagedEntry::operator=(StagedEntry&& o) noexcept {
  if (this != &o) {
    discard();
    dir_ = std::move(o.dir_);
    path_ = std::move(o.path_);
    fd_ = o.fd_;
    folder_ = o.folder_;
    flushed_ = o.flushed_;
    o.fd_ = -1;
    o.path_.clear();
  }
  return *this;
}

int StagedEntry::create(const std::string& dir, bool folder, mode_t mode, std::string_view suffix) {
  discard();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = join(dir, random_name() + std::string(suffix));
    int fd = -1;
    if (folder) {
      if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) {
      const int e = errno;
      if (folder) ::rmdir(path.c_str());
      return e;
    }
    // A sweep that got in before the lock has removed the new entry: take another name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_inode(fd, AT_FDCWD, path.c_str())) {
      ::close(fd);
      continue;
    }
    dir_ = dir;
    path_ = path;
    fd_ = fd;
    folder_ = folder;
    flushed_ = false;
    return 0;
  }
  return EEXIST;
}

int StagedEntry::commit(const std::string& final_path, bool sync_dir) {
  if (fd_ < 0) return EBADF;
  if (!flushed_) {
    if (::fsync(fd_) != 0 && errno != EINVAL) return errno;
    flushed_ = true;
  }
  const int rc = rename_noreplace(path_, final_path);
  if (rc != 0) return rc;
  ::close(fd_);
  fd_ = -1;
  path_.clear();
  if (sync_dir) {
    const int dfd = ::open(dir_.empty() ? "." : dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return 0;
}

void StagedEntry::discard() {
  if (path_.empty()) return;
  if (folder_) (void)remove_tree(path_);
  else ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace lf
