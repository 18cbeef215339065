/*
 * Opens and reads regular files under a byte cap, reporting a failure as an error kind plus a
 * reason text. The cap is enforced twice: open_regular_file compares it with the size from fstat,
 * and read_regular_file counts the bytes that really arrive. Every path that fails after the open
 * closes the descriptor first; on success open_regular_file hands it to its caller.
 */
#include "common/capped_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/os_error.hpp"

namespace lf {

namespace {

Err too_large(size_t cap) { return err(ErrKind::too_large, "it is larger than " + size_cap_text(cap)); }

}  // namespace

std::string size_cap_text(size_t cap) {
  // The largest unit that divides the cap exactly is used: 2048 gives "2 KiB", 1536 stays "1536
  // bytes".
  if (cap >= (1u << 20) && cap % (1u << 20) == 0) return std::to_string(cap >> 20) + " MiB";
  if (cap >= (1u << 10) && cap % (1u << 10) == 0) return std::to_string(cap >> 10) + " KiB";
  return std::to_string(cap) + " bytes";
}

Result<int> open_regular_file(const std::string& path, size_t cap, bool follow_links) {
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return err(ErrKind::not_found, os_error_text(e));
    return err(ErrKind::io, os_error_text(e));
  }
  // The checks ask the open descriptor, not the path, so they describe the very file that will be
  // read even if the path is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(ErrKind::io, os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(ErrKind::invalid, "it is not a regular file");
  }
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    return too_large(cap);
  }
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, size_t cap, bool follow_links) {
  auto fd = open_regular_file(path, cap, follow_links);
  if (!fd) return fd.err();
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(*fd);
      return err(ErrKind::io, os_error_text(e));
    }
    if (n == 0) break;
    // The size checked at open may not hold (a file still growing, a kernel file of size 0).
    if (out.size() + static_cast<size_t>(n) > cap) {
      ::close(*fd);
      return too_large(cap);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(*fd);
  return out;
}

}  // namespace lf
