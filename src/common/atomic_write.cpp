#include "common/atomic_write.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/os_error.hpp"

namespace lf {

Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode, AtomicStep* failed) {
  const std::string tmp = path + ".tmp";
  auto at = [failed](AtomicStep s) {
    if (failed) *failed = s;
  };
  at(AtomicStep::open);
  // A stale temporary (or a link planted in its place) is removed, never written through.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_err(errno);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return os_err(errno);
  at(AtomicStep::write);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return os_err(e);
    }
    off += static_cast<size_t>(n);
  }
  at(AtomicStep::flush);
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return os_err(e);
  }
  ::close(fd);
  at(AtomicStep::rename);
  // rename replaces a link at `path` itself rather than the file it points to.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return os_err(e);
  }
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace lf
