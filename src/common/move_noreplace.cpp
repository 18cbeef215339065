/*
 * Renames and copies entries without replacing a target, and picks free names. rename_noreplace
 * leaves the refusal to the kernel where it can, falling back to a hard link and then to a check
 * before the rename. copy_file_durable fills a StagedEntry through copy_fd_contents and commits it
 * under the final name last. unique_dest_path only looks, so its answer can be taken before use
 * and the move that follows must still refuse a taken target.
 */
#include "common/move_noreplace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/paths.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"

namespace lf {
namespace {

// lstat does not follow links, so a broken link counts as taken.
bool taken(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

int copy_fd_contents(int in, int out) {
  bool plain = false;
  std::vector<char> buf;
  for (;;) {
    if (!plain) {
      // Null offsets make both descriptors' own positions advance, so the read/write path can take
      // over exactly where this one stops.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      // These errors say that this kind of copy is not possible here, so plain reads and writes
      // are tried; other errors are final.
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
    // write may take fewer bytes than asked, so the rest is offered again.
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

std::optional<std::string> unique_dest_path(const std::string& folder, const std::string& name) {
  auto join = [&](const std::string& n) {
    return folder.empty() || folder.back() == '/' ? folder + n : folder + "/" + n;
  };
  std::string candidate = join(name);
  if (!taken(candidate)) return candidate;
  const auto dot = name.rfind('.');
  // A leading dot starts no extension: ".bashrc" leads to ".bashrc_1", while "a.tar.gz" leads to
  // "a.tar_1.gz".
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  // Starts at 1 because the plain name was the first try, which makes kMaxFreeNameTries names in
  // all.
  for (unsigned n = 1; n < kMaxFreeNameTries; ++n) {
    candidate = join(stem + "_" + std::to_string(n) + ext);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string no_free_name_text(const std::string& folder, const std::string& name) {
  return "No free name for " + lossy_utf8(name) + " in " + lossy_utf8(folder) + " after " +
         std::to_string(kMaxFreeNameTries) + " tries";
}

int rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  // These three mean the call or its flag is unsupported; other errors, EEXIST among them, are the
  // real answer.
  if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
  // The file system cannot refuse a replacing rename itself.
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // link fails with EEXIST when the target exists, so the check and the creation are one step.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      // The old name could not be removed, so the new one is taken back and the entry does not
      // stay under both.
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

bool identical_files(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int fb = fa < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (off_t off = 0; same;) {
    const ssize_t na = ::pread(fa, x.data(), x.size(), off), nb = ::pread(fb, y.data(), y.size(), off);
    // A read error or unequal counts answer "different"; the files are the same only when both
    // reach their end together.
    if (na < 0 || na != nb) same = false;
    else if (na == 0) break;
    else same = std::equal(x.begin(), x.begin() + na, y.begin());
    off += na > 0 ? na : 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

int copy_file_durable(const std::string& from, const std::string& to) {
  // O_NONBLOCK keeps a FIFO from stalling the open; the type check below then refuses it.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  if (taken(to)) {
    ::close(in);
    return EEXIST;
  }
  // Written under a hidden name and renamed into place once flushed: a kill never leaves a
  // partial file under `to`.
  StagedEntry out;
  int rc = out.create(parent_dir(to), false, st.st_mode & 07777);
  if (rc == 0) rc = copy_fd_contents(in, out.fd());
  // The umask can cut bits from a mode given at creation, but does not affect fchmod.
  if (rc == 0 && ::fchmod(out.fd(), st.st_mode & 07777) != 0) rc = errno;
  if (rc == 0) {
    // Set after the last write, which would otherwise move the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd(), times) != 0) rc = errno;
  }
  // Each step runs only while rc is 0, so commit sees only a complete copy.
  if (rc == 0) rc = out.commit(to, true);
  ::close(in);
  return rc;
}

}  // namespace lf
