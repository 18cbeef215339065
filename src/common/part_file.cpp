#include "common/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/move_noreplace.hpp"
#include "common/os_error.hpp"

namespace lf {

Result<PartFile> PartFile::create(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string tmpl = dir + "/." + name + ".lfpart-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkostemp creates with O_EXCL, so nothing planted at the hidden name is opened.
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return err(last_os_error());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return PartFile(fd, buf.data(), target);
}

PartFile::PartFile(PartFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), tmp_(std::exchange(o.tmp_, {})), target_(std::move(o.target_)) {}

PartFile& PartFile::operator=(PartFile&& o) noexcept {
  if (this != &o) {
    discard();
    fd_ = std::exchange(o.fd_, -1);
    tmp_ = std::exchange(o.tmp_, {});
    target_ = std::move(o.target_);
  }
  return *this;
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
  if (e == 0) e = replace ? (::rename(tmp_.c_str(), target_.c_str()) == 0 ? 0 : errno) : rename_noreplace(tmp_, target_);
  if (e != 0) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return err(os_error_text(e));
  }
  tmp_.clear();
  return {};
}

void PartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

}  // namespace lf
