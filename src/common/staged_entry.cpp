#include "common/staged_entry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/move_noreplace.hpp"
#include "common/random_bytes.hpp"
#include "common/safe_move.hpp"

namespace lf {
namespace {

constexpr std::string_view kPrefix = ".lf-partial-";
constexpr size_t kHexDigits = 16;

// Written with every temporary entry: a user's file of the same name never carries it.
constexpr const char* kMarkName = "user.lumenfold.staging";
constexpr std::string_view kMarkValue = "1";

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The low 16 bits of a name's number are a check of the other 48, so that the name alone still
// tells our entries apart on file systems that keep no extended attributes.
uint64_t check_bits(uint64_t high) {
  uint64_t z = high + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 31)) & 0xffff;
}

std::string random_name() {
  unsigned char bytes[8] = {};
  if (!random_bytes(bytes, sizeof bytes)) {
    // Never short in practice; the pid and a counter still make a clash unlikely, and O_EXCL refuses one.
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long v = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^ ++counter;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  uint64_t high = 0;
  for (int i = 0; i < 6; ++i) high = (high << 8) | bytes[i];
  const uint64_t v = (high << 16) | check_bits(high);
  char hex[kHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
  return std::string(kPrefix) + hex;
}

// The entry behind `fd` carries our mark, or lives on a file system that keeps none (where
// the checked name has to do).
bool carries_mark(int fd) {
  char value[8];
  const ssize_t n = ::fgetxattr(fd, kMarkName, value, sizeof value);
  if (n >= 0) return std::string_view(value, static_cast<size_t>(n)) == kMarkValue;
  return errno == ENOTSUP;
}

bool same_inode(int fd, int dirfd, const char* name) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::fstatat(dirfd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

bool is_staging_name(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  if (name.size() < kHexDigits) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < kHexDigits; ++i) {
    const char c = name[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  if (check_bits(v >> 16) != (v & 0xffff)) return false;
  // Nothing follows but an extension: ".mp4" for a clip being cut.
  const std::string_view rest = name.substr(kHexDigits);
  return rest.empty() || (rest.size() > 1 && rest[0] == '.' && rest.find_first_of("./", 1) == std::string_view::npos);
}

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
    // A link or a special file is never one of ours: left alone, as is anything unmarked.
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    const bool kind_ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    // A running copy holds its lock until it commits or discards; a killed one holds none. A copy
    // marks its entry before it writes a byte, so one killed before the mark left it empty: an
    // empty entry of the checked name goes too (a folder only while it stays empty).
    const bool marked = kind_ok && carries_mark(fd);
    const bool empty_file = kind_ok && S_ISREG(st.st_mode) && st.st_size == 0;
    if (kind_ok && (marked || empty_file || S_ISDIR(st.st_mode)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        same_inode(fd, dfd, name.c_str())) {
      if (S_ISDIR(st.st_mode) && marked) (void)remove_tree(join(dir, name));
      else if (S_ISDIR(st.st_mode)) ::unlinkat(dfd, name.c_str(), AT_REMOVEDIR);  // refused unless empty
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
    // Where the file system keeps no attributes the checked name alone marks it.
    (void)::fsetxattr(fd, kMarkName, kMarkValue.data(), kMarkValue.size(), 0);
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
  // The finished entry is the user's: it keeps no trace of having been staged. Dropped only once
  // renamed, so a kill before the rename leaves a leftover the sweep still knows as ours.
  (void)::fremovexattr(fd_, kMarkName);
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
