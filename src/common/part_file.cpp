#include "common/part_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "common/app_paths.hpp"
#include "common/move_noreplace.hpp"
#include "common/os_error.hpp"
#include "common/random_bytes.hpp"

namespace lf {
namespace {

constexpr std::string_view kPartMark = ".lfpart-";

std::mutex g_records_mutex;
std::string g_records_dir;  // empty: nothing is recorded

std::string read_small_file(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && out.size() < 65536;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// A record in the folder `dirfd`, when it is a regular file: a FIFO, a device or a socket
// opened for reading would block the start or answer anything, and a link leads elsewhere.
bool read_record(int dirfd, const std::string& name, std::string& out) {
  struct stat named {};
  if (::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return false;
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The same file that was looked at, not one put in its place since.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == named.st_ino && st.st_dev == named.st_dev;
  if (regular) {
    char buf[4096];
    for (ssize_t n; out.size() < 65536 && (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return regular;
}

// A record names its process by boot, process id and start time: a pid alone is reused.
std::string boot_id() {
  static const std::string id = [] {
    std::string s = read_small_file("/proc/sys/kernel/random/boot_id");
    std::string hex;
    for (char c : s)
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) hex += c;
    return hex.empty() ? std::string("noboot") : hex;
  }();
  return id;
}

// Field 22 of /proc/PID/stat (after the parenthesised command name, which may hold spaces).
std::string start_time_of(long pid) {
  const std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  size_t pos = close + 2;
  for (int field = 3; field < 22 && pos < stat.size(); ++field) {
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  const size_t end = stat.find(' ', pos);
  return pos < stat.size() ? stat.substr(pos, end - pos) : std::string();
}

// This process's name in its records, made again after a fork.
std::string own_owner() {
  static std::mutex m;
  static pid_t pid = 0;
  static std::string owner;
  std::lock_guard lock(m);
  if (pid != ::getpid()) {
    pid = ::getpid();
    owner = boot_id() + "-" + std::to_string(pid) + "-" + start_time_of(pid);
  }
  return owner;
}

bool owner_alive(const std::string& owner) {
  // boot-pid-start
  const size_t a = owner.find('-'), b = owner.rfind('-');
  if (a == std::string::npos || b == a) return false;
  if (owner.substr(0, a) != boot_id()) return false;
  long pid = 0;
  try {
    pid = std::stol(owner.substr(a + 1, b - a - 1));
  } catch (...) {
    return false;
  }
  if (pid <= 0) return false;
  const std::string start = start_time_of(pid);
  return !start.empty() && start == owner.substr(b + 1);
}

// What tells one file from a later one at the same place: its inode, and its birth time
// where the file system keeps one (an inode number is soon reused).
std::string identity_of(int dirfd, const char* name, int flags) {
  struct statx sx {};
  if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_TYPE | STATX_UID | STATX_BTIME, &sx) != 0)
    return {};
  if (!S_ISREG(sx.stx_mode) || sx.stx_uid != ::geteuid()) return {};
  std::string id = std::to_string(sx.stx_dev_major) + ":" + std::to_string(sx.stx_dev_minor) + " " +
                   std::to_string(sx.stx_ino);
  if (sx.stx_mask & STATX_BTIME)
    id += " " + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
  return id;
}

// Records the part file at `path` (identity `id`); answers the record's path, or empty when
// nothing records or the record cannot be written (the download goes on without it).
std::string write_record(const std::string& path, const std::string& id) {
  std::string dir;
  {
    std::lock_guard lock(g_records_mutex);
    dir = g_records_dir;
  }
  if (dir.empty()) return {};
  const std::string rand = random_hex(8);
  if (rand.empty()) return {};
  const std::string name = own_owner() + "-" + rand + ".rec";
  // Into the folder itself, never through a link planted in its place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The folder (and the configuration folder it lies in) is made with the first record.
  if (dfd < 0 && errno == ENOENT && create_dirs(dir, 0700))
    dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return {};
  const int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  if (ok) {
    const std::string body = id + "\n" + path;
    ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ::close(fd);
    if (!ok) ::unlinkat(dfd, name.c_str(), 0);
  }
  ::close(dfd);
  return ok ? dir + "/" + name : std::string();
}

// Removes the part file a record names when it is still that very file: the same identity
// (a regular file of this user), under a name that carries the part mark.
bool remove_recorded(const std::string& body) {
  const size_t nl = body.find('\n');
  if (nl == std::string::npos || nl == 0) return false;
  const std::string id = body.substr(0, nl);
  const std::string path = body.substr(nl + 1);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.empty() || path[0] != '/') return false;
  const std::string name = path.substr(slash + 1);
  if (name.size() < 2 || name[0] != '.' || name.find(kPartMark) == std::string::npos) return false;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  const int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  bool removed = false;
  if (identity_of(dfd, name.c_str(), 0) == id) removed = ::unlinkat(dfd, name.c_str(), 0) == 0;
  ::close(dfd);
  return removed;
}

}  // namespace

std::string part_file_name(const std::string& name, size_t name_max) {
  const size_t extra = 1 + kPartMark.size() + 6;  // "." before, the mark and XXXXXX after
  std::string kept = name;
  if (name_max > extra && kept.size() + extra > name_max) {
    size_t cut = name_max - extra;
    // never half a UTF-8 character
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  return "." + kept + std::string(kPartMark) + "XXXXXX";
}

Result<PartFile> PartFile::create(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const long max = ::pathconf(dir.empty() ? "/" : dir.c_str(), _PC_NAME_MAX);
  const std::string tmpl = dir + "/" + part_file_name(name, max > 0 ? static_cast<size_t>(max) : 255);
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkostemp creates with O_EXCL, so nothing planted at the hidden name is opened.
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return err(last_os_error());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::string record;
  if (const std::string id = identity_of(fd, "", AT_EMPTY_PATH); !id.empty()) {
    // The record names the file by its absolute path: a later run may start elsewhere.
    if (char* abs = ::realpath(dir.empty() ? "/" : dir.c_str(), nullptr)) {
      const std::string made(buf.data());
      std::string full(abs);
      std::free(abs);
      if (full != "/") full += "/";
      record = write_record(full + made.substr(made.rfind('/') + 1), id);
    }
  }
  return PartFile(fd, buf.data(), target, std::move(record));
}

Result<PartFile> PartFile::create_at(int dirfd, const std::string& name) {
  const long max = ::fpathconf(dirfd, _PC_NAME_MAX);
  const std::string tmpl = part_file_name(name, max > 0 ? static_cast<size_t>(max) : 255);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int fd = -1;
  std::string made;
  // O_EXCL with O_NOFOLLOW: nothing planted at the hidden name is opened or followed.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    const std::string rand = random_hex(3);
    if (rand.size() != 6) return err(os_error_text(EIO));
    made = tmpl.substr(0, tmpl.size() - 6) + rand;
    fd = ::openat(dirfd, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666 & ~mask);
    if (fd < 0 && errno != EEXIST) return err(last_os_error());
  }
  if (fd < 0) return err(os_error_text(EEXIST));
  const int own_dir = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (own_dir < 0) {
    const Err e = err(last_os_error());
    ::close(fd);
    ::unlinkat(dirfd, made.c_str(), 0);
    return e;
  }
  std::string record;
  if (const std::string id = identity_of(fd, "", AT_EMPTY_PATH); !id.empty()) {
    char where[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(own_dir);
    const ssize_t n = ::readlink(link.c_str(), where, sizeof where - 1);
    if (n > 0 && where[0] == '/') {
      std::string full(where, static_cast<size_t>(n));
      if (full != "/") full += "/";
      record = write_record(full + made, id);
    }
  }
  return PartFile(fd, made, name, std::move(record), own_dir);
}

PartFile::PartFile(PartFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      dirfd_(std::exchange(o.dirfd_, -1)),
      tmp_(std::exchange(o.tmp_, {})),
      target_(std::move(o.target_)),
      record_(std::exchange(o.record_, {})) {}

PartFile& PartFile::operator=(PartFile&& o) noexcept {
  if (this != &o) {
    discard();
    fd_ = std::exchange(o.fd_, -1);
    dirfd_ = std::exchange(o.dirfd_, -1);
    tmp_ = std::exchange(o.tmp_, {});
    target_ = std::move(o.target_);
    record_ = std::exchange(o.record_, {});
  }
  return *this;
}

void PartFile::drop_record() {
  // From the records folder itself, as it was written: a link put in the folder's place since
  // leads nowhere.
  if (const size_t slash = record_.rfind('/'); slash != std::string::npos) {
    const int dfd = ::open(record_.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd >= 0) {
      ::unlinkat(dfd, record_.c_str() + slash + 1, 0);
      ::close(dfd);
    }
  }
  record_.clear();
}

Status PartFile::write(std::string_view data) {
  if (fd_ < 0) return err(os_error_text(EBADF));
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status PartFile::commit(bool replace) {
  if (fd_ < 0) return err(os_error_text(EBADF));
  const bool flushed = ::fsync(fd_) == 0 || errno == EINVAL;
  const int flush_error = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  int e = !flushed ? flush_error : !closed ? errno : 0;
  // rename replaces a planted link itself, never what it points to.
  if (e == 0 && dirfd_ >= 0)
    e = ::renameat2(dirfd_, tmp_.c_str(), dirfd_, target_.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0 ? 0 : errno;
  else if (e == 0)
    e = replace ? (::rename(tmp_.c_str(), target_.c_str()) == 0 ? 0 : errno) : rename_noreplace(tmp_, target_);
  if (e == 0) tmp_.clear();
  discard();
  return e == 0 ? Status{} : Status(err(os_error_text(e)));
}

void PartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) dirfd_ >= 0 ? ::unlinkat(dirfd_, tmp_.c_str(), 0) : ::unlink(tmp_.c_str());
  tmp_.clear();
  if (dirfd_ >= 0) ::close(dirfd_);
  dirfd_ = -1;
  drop_record();
}

size_t start_part_file_records(const std::string& dir) {
  {
    std::lock_guard lock(g_records_mutex);
    g_records_dir = dir;
  }
  // The folder itself, never a link planted in its place: every later step works from this
  // descriptor, so nothing outside it is read or removed.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return 0;
  std::vector<std::string> ended;
  const int listed = ::dup(dfd);
  DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!d && listed >= 0) ::close(listed);
  if (d) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".rec") != 0) continue;
      // boot-pid-start-random.rec: the owner is all before the last "-"
      const size_t last = name.rfind('-');
      if (last == std::string::npos || owner_alive(name.substr(0, last))) continue;
      ended.push_back(name);
    }
    ::closedir(d);
  }
  size_t removed = 0;
  for (const auto& name : ended) {
    std::string body;
    if (!read_record(dfd, name, body)) continue;  // not a regular file: left as it is
    if (remove_recorded(body)) ++removed;
    ::unlinkat(dfd, name.c_str(), 0);
  }
  ::close(dfd);
  return removed;
}

}  // namespace lf
