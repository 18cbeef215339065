/*
 * Moves, copies and removes file trees. move_no_replace tries a rename and turns to copy_tree,
 * then remove_tree on the source, only when the two paths lie on different volumes. Inside a
 * folder both walks use descriptors and single names instead of full paths, so a parent renamed or
 * swapped midway does not lead them elsewhere. The first step that fails ends the walk, and its
 * errno travels up as the Status.
 */
#include "common/safe_move.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "common/fd.hpp"
#include "common/move_noreplace.hpp"
#include "common/os_error.hpp"
#include "common/paths.hpp"
#include "common/staged_entry.hpp"

namespace lf {
namespace {

// With O_NOFOLLOW, a link put in a folder's place after it was looked at makes the open fail
// instead of leading the walk out of the tree.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Flushes a folder's entries, so that a name added or removed there survives a crash. Best effort:
// a failure is not reported.
void fsync_path_dir(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) ::fsync(fd.get());
}

// Names of a folder, read in full before anything in it changes.
Result<std::vector<std::string>> list_names(int dirfd) {
  // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
  // open. Both share one read position: listing the same descriptor again would start where this
  // one ended.
  const int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return os_err(errno);
  DIR* d = ::fdopendir(dup);
  if (!d) {
    const int e = errno;
    ::close(dup);
    return os_err(e);
  }
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero before each call.
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      const int e = errno;
      ::closedir(d);
      if (e != 0) return os_err(e);
      return names;
    }
    const char* n = ent->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names.emplace_back(n);
  }
}

// The contents and permission bits of the regular file `in` into `out`, flushed.
Status copy_regular(int in, const struct stat& st, int out) {
  if (const int e = copy_fd_contents(in, out); e != 0) return os_err(e);
  // The umask does not apply to fchmod as it does to a mode given at creation. It follows the
  // writing, since a write can clear set-user-ID bits.
  if (::fchmod(out, st.st_mode & 07777) != 0) return os_err(errno);
  if (::fsync(out) != 0) return os_err(errno);
  return {};
}

// One non-folder entry `name` of `sfd` (already lstat'ed as `st`) to the new name `name` in `dfd`.
Status copy_leaf(int sfd, const char* sname, const struct stat& st, int dfd, const char* dname) {
  if (S_ISLNK(st.st_mode)) {
    // readlinkat adds no terminator and cuts long targets silently, so a result that fills the
    // buffer is read again into one twice the size. A link of size 10 gets 11 bytes: 10 come back
    // and the last holds the terminator. A size of 0 starts with 256.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    while (true) {
      const ssize_t n = ::readlinkat(sfd, sname, target.data(), target.size());
      if (n < 0) return os_err(errno);
      if (static_cast<size_t>(n) < target.size()) {
        target[static_cast<size_t>(n)] = 0;
        break;
      }
      target.resize(target.size() * 2);
    }
    if (::symlinkat(target.data(), dfd, dname) != 0) return os_err(errno);
    return {};
  }
  if (S_ISREG(st.st_mode)) {
    Fd in(::openat(sfd, sname, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) return os_err(errno);
    // O_EXCL: never write through an existing file or a link planted at the new name.
    Fd out(::openat(dfd, dname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return os_err(errno);
    return copy_regular(in.get(), st, out.get());
  }
  if (::mknodat(dfd, dname, st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) return os_err(errno);
  return {};
}

// Copies depth first, holding two descriptors open for each level. A subfolder is fsynced after
// its contents are in, so that the flush covers all its entries.
Status copy_dir_contents(int sfd, int dfd) {
  auto names = list_names(sfd);
  if (!names) return names.err();
  for (const auto& n : *names) {
    struct stat st;
    if (::fstatat(sfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_err(errno);
    if (S_ISDIR(st.st_mode)) {
      if (::mkdirat(dfd, n.c_str(), 0777) != 0) return os_err(errno);
      Fd cs(::openat(sfd, n.c_str(), kDirFlags));
      if (!cs.ok()) return os_err(errno);
      Fd cd(::openat(dfd, n.c_str(), kDirFlags));
      if (!cd.ok()) return os_err(errno);
      if (auto s = copy_dir_contents(cs.get(), cd.get()); !s) return s;
      if (::fsync(cd.get()) != 0) return os_err(errno);
    } else if (auto s = copy_leaf(sfd, n.c_str(), st, dfd, n.c_str()); !s) {
      return s;
    }
  }
  return {};
}

// Empties a folder depth first, because AT_REMOVEDIR takes only an empty folder. The folder `fd`
// itself is left to the caller.
Status remove_dir_contents(int fd) {
  auto names = list_names(fd);
  if (!names) return names.err();
  for (const auto& n : *names) {
    struct stat st;
    // An entry that cannot be examined counts as a non-folder; the unlinkat below then reports the
    // error if it fails too.
    const bool is_dir = ::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) {
      Fd child(::openat(fd, n.c_str(), kDirFlags));
      if (!child.ok()) return os_err(errno);
      if (auto s = remove_dir_contents(child.get()); !s) return s;
      if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0) return os_err(errno);
    } else if (::unlinkat(fd, n.c_str(), 0) != 0) {
      return os_err(errno);
    }
  }
  return {};
}

}  // namespace

Status copy_tree(const std::string& src, const std::string& dst, bool* created) {
  if (created) *created = false;
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return os_err(errno);
  struct stat taken;
  // lstat makes even a dangling link count as taken. This spares a useless copy; an entry that
  // appears later is answered by the EEXIST case after the commit.
  if (::lstat(dst.c_str(), &taken) == 0) return err(ErrKind::exists, os_error_text(EEXIST));
  const std::string ddir = parent_dir(dst);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    // Links and special nodes appear whole in one call.
    const std::string sdir = parent_dir(src);
    Fd sfd(::open(sdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sfd.ok()) return os_err(errno);
    Fd dfd(::open(ddir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dfd.ok()) return os_err(errno);
    // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string sname = src.substr(src.find_last_of('/') + 1);
    const std::string dname = dst.substr(dst.find_last_of('/') + 1);
    auto s = copy_leaf(sfd.get(), sname.c_str(), st, dfd.get(), dname.c_str());
    if (s && created) *created = true;
    return s;
  }
  // Files and folders are built under a hidden name and renamed into place once complete, so
  // a copy cut short never shows under `dst`.
  StagedEntry staged;
  if (const int e = staged.create(ddir, S_ISDIR(st.st_mode), 0600); e != 0) return os_err(e);
  if (S_ISDIR(st.st_mode)) {
    Fd sfd(::open(src.c_str(), kDirFlags));
    if (!sfd.ok()) return os_err(errno);
    if (auto s = copy_dir_contents(sfd.get(), staged.fd()); !s) return s;
  } else {
    Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) return os_err(errno);
    if (auto s = copy_regular(in.get(), st, staged.fd()); !s) return s;
  }
  if (const int e = staged.commit(dst); e != 0)
    return e == EEXIST ? err(ErrKind::exists, os_error_text(e)) : os_err(e);
  if (created) *created = true;
  return {};
}

// A link to a folder is not a folder to lstat, so only the link is unlinked. When lstat itself
// fails, unlink supplies the error.
Status remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Fd fd(::open(path.c_str(), kDirFlags));
    if (!fd.ok()) return os_err(errno);
    if (auto s = remove_dir_contents(fd.get()); !s) return s;
    if (::rmdir(path.c_str()) != 0) return os_err(errno);
    return {};
  }
  if (::unlink(path.c_str()) != 0) return os_err(errno);
  return {};
}

Status move_no_replace(const std::string& src, const std::string& dst) {
  const int e = rename_noreplace(src, dst);
  if (e == 0) return {};
  // Any other error, such as EEXIST, is final: copying is only for a rename that cannot cross
  // volumes.
  if (e != EXDEV) return os_err(e);

  bool created = false;
  if (auto s = copy_tree(src, dst, &created); !s) {
    if (created) (void)remove_tree(dst);
    return s;
  }
  // The new name is stored in the parent folder, so that is flushed before the source is removed;
  // in the other order a crash could lose both.
  fsync_path_dir(parent_dir(dst));
  // The copy is complete and on disk; only now does the source go.
  if (auto s = remove_tree(src); !s) return s;
  fsync_path_dir(parent_dir(src));
  return {};
}

}  // namespace lf
