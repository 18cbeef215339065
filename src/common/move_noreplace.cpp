#include "common/move_noreplace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/paths.hpp"

namespace lf {
namespace {

bool taken(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

int sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return rc;
}

}  // namespace

int copy_fd_contents(int in, int out) {
  bool plain = false;
  std::vector<char> buf;
  for (;;) {
    if (!plain) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return errno;
      plain = true;
      buf.resize(1 << 20);
    }
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      off += w;
    }
  }
}

std::string unique_dest_path(const std::string& folder, const std::string& name) {
  auto join = [&](const std::string& n) {
    return folder.empty() || folder.back() == '/' ? folder + n : folder + "/" + n;
  };
  std::string candidate = join(name);
  if (!taken(candidate)) return candidate;
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (uint32_t n = 1;; ++n) {
    candidate = join(stem + "_" + std::to_string(n) + ext);
    if (!taken(candidate)) return candidate;
    if (n == UINT32_MAX) return candidate;
  }
}

int rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
  // The file system cannot refuse a replacing rename itself.
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      const int ue = errno;
      ::unlink(to.c_str());
      return ue;
    }
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT) return errno;
  }
  // No hard links here (or a folder): check, then rename.
  if (taken(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int copy_file_durable(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st{};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int rc = copy_fd_contents(in, out);
  if (rc == 0 && ::fchmod(out, st.st_mode & 07777) != 0) rc = errno;
  if (rc == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) rc = errno;
  }
  if (rc == 0 && ::fsync(out) != 0) rc = errno;
  if (::close(out) != 0 && rc == 0) rc = errno;
  ::close(in);
  if (rc == 0) rc = sync_dir(parent_dir(to));
  if (rc != 0) ::unlink(to.c_str());
  return rc;
}

}  // namespace lf
