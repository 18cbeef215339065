/*
 * Replaces an installed program tree with one unpacked from a tar.gz held in memory.
 * install_archive drives the steps: check_replaceable examines the folder, unpack_archive fills a
 * temporary sibling, the marker is looked for in the new tree, and the two folders trade names.
 * The old tree then sits under the staging name and is deleted there. Until the swap only the
 * staging folder is written, so an earlier failure needs no more than its removal. While
 * unpacking, folders are reached one component at a time without following links, and symbolic
 * links are judged after the last member.
 */
#include "update/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/app_paths.hpp"
#include "common/fd.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"

extern char** environ;

namespace lf::update {
namespace {

namespace fs = std::filesystem;

using Parts = std::vector<std::string>;

// Splits a member path into its components; false for absolute paths and ".." anywhere.
bool member_parts(std::string_view path, Parts& out) {
  // Empty and "." components are dropped, so "./bin//lumenfold" gives {bin, lumenfold}. A path
  // such as "./" succeeds with no parts at all, which callers must handle before they use back().
  out.clear();
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(start, slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = slash + 1;
  }
  return true;
}

// Joins the first n parts, which must exist: {share, lumenfold, x} with n = 2 gives
// "share/lumenfold".
std::string joined(const Parts& parts, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

// Opens the folder made of the first `n` parts below `root` without following any link,
// creating missing folders. errno tells why it failed.
Fd open_folder(int root, const Parts& parts, size_t n) {
  // Starts from a duplicate, so the result can be closed without closing the caller's root; with n
  // = 0 the result is the root folder itself.
  Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i < n && cur.get() >= 0; ++i) {
    // O_NOFOLLOW guards only the last component of a path, which is why each part gets an openat
    // of its own instead of one call on the joined path.
    int next = ::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // A folder that has appeared in the meantime is accepted here; the openat below still
      // decides whether it is a real folder.
      if (::mkdirat(cur.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) return Fd(-1);
      next = ::openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    cur = Fd(next);
  }
  return cur;
}

// Copies the current member's data into a new file. O_EXCL makes a second member of the same name
// fail instead of overwriting the first, and also refuses a name already taken by a link.
Status write_member(archive* a, archive_entry* e, int dir, const std::string& name, mode_t mode,
                    const std::string& shown) {
  Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.get() < 0) return err("Could not unpack " + shown + ": " + last_os_error());
  const void* buf;
  size_t size;
  la_int64_t offset;
  for (;;) {
    const int rc = archive_read_data_block(a, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return err(std::string("The update archive could not be read: ") + archive_error_string(a));
    // Each block carries its own offset, so the gaps of a sparse member are skipped and read back
    // as zeros.
    if (::lseek(out.get(), offset, SEEK_SET) < 0) return err("Could not unpack " + shown + ": " + last_os_error());
    const char* p = static_cast<const char*>(buf);
    // write may take less than it was given: if 600 of 1000 bytes go out, the next round starts
    // 600 bytes further on with 400 left.
    while (size > 0) {
      const ssize_t n = ::write(out.get(), p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return err("Could not unpack " + shown + ": " + last_os_error());
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
  }
  // A sparse member may end in a hole: give the file its full size.
  if (archive_entry_size_is_set(e) && ::ftruncate(out.get(), archive_entry_size(e)) != 0)
    return err("Could not unpack " + shown + ": " + last_os_error());
  return {};
}

// A link is safe when its target, walked from the link's folder through the unpacked tree, never
// climbs above the top and never climbs out of a folder it reached through another link.
bool link_stays_inside(const std::string& root, const Parts& link_parts, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  // Starts in the folder that holds the link. For bin/x pointing to "../share/y" the stack goes
  // {bin}, {}, {share}, {share, y} and the link is accepted; "../../y" meets its second ".." on an
  // empty stack and is refused. link_parts must not be empty.
  Parts stack(link_parts.begin(), link_parts.end() - 1);
  bool through_link = false;
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string::npos) slash = target.size();
    const std::string part = target.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Once a link has been passed, ".." leads to the parent of that link's target, which the
      // stack does not know, so popping a name would give the wrong folder.
      if (stack.empty() || through_link) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
    struct stat st;
    // A component that does not exist is not counted as a link, so a dangling target is judged by
    // its names alone.
    if (::lstat((root + "/" + joined(stack, stack.size())).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      through_link = true;
  }
  return true;
}

// An unpacked member never becomes writable by anyone but its owner, whatever the archive says.
mode_t kept_mode(mode_t perm) { return perm & ~static_cast<mode_t>(S_IWGRP | S_IWOTH); }

// The added slash keeps the match on whole components: "/usr/lib" is under "/usr", while
// "/usrdata" is not.
bool under(const std::string& path, const std::string& root) { return path == root || path.rfind(root + "/", 0) == 0; }

// The package manager's folders; /usr/local is the local administrator's, never a package's.
bool is_system_location(const std::string& path) {
  static const char* roots[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/var/lib", "/snap"};
  if (path == "/") return true;
  // Must come before the loop, where "/usr" would match these paths too.
  if (under(path, "/usr/local")) return false;
  for (const char* r : roots)
    if (under(path, r)) return true;
  return false;
}

// Whether a Debian package owns `path` (dpkg-query -S); false also where there is no dpkg.
bool owned_by_a_package(const std::string& path) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's input and output go to /dev/null, so its answer is read from the exit status alone
  // and nothing reaches this program's terminal.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string prog = "dpkg-query", flag = "-S", arg = path;
  char* argv[] = {prog.data(), flag.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  // A signal may interrupt the wait; trying again is what collects the child and fills in its
  // status.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Expects an absolute path without a trailing slash, as realpath returns: "/opt/lumenfold" gives
// "/opt", and "/opt" gives "/".
std::string parent_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<std::string> resolve_install_dir(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (const char* env = std::getenv("LUMENFOLD_INSTALL_DIR"); env && *env) return std::string(env);
  auto exe = executable_dir();
  if (!exe) return err(exe.error());
  fs::path dir(*exe);
  // An executable in /opt/lumenfold/bin yields /opt/lumenfold, the top of the tree that gets
  // replaced.
  if (dir.filename() == "bin") return dir.parent_path().string();
  return dir.string();
}

Status check_replaceable(const std::string& install_dir) {
  if (install_dir.empty() || install_dir.front() != '/')
    return err("The install folder must be an absolute path: " + install_dir);
  char real[PATH_MAX];
  // Links are resolved first, so the location, ownership and permission checks below look at the
  // folder that will really be swapped.
  if (!::realpath(install_dir.c_str(), real))
    return err("The install folder " + install_dir + " cannot be used: " + last_os_error());
  const std::string path = real;
  // A package's files are the package manager's to replace, wherever they are; the system's own
  // folders are refused even where no package names them (the root, a usrmerge alias).
  if (is_system_location(path) || owned_by_a_package(path) || owned_by_a_package(path + "/bin/lumenfold"))
    return err("Lumenfold in " + path +
               " was installed by the system's package manager; update it with the package manager instead.");
  struct stat st;
  // lstat does not follow links, so a marker that is itself a symbolic link does not count.
  if (::lstat((path + "/" + kInstallMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("Lumenfold in " + path +
               " was not installed from a Lumenfold update archive, so it cannot replace itself; install the new "
               "version by hand.");
  // The swap changes entries in the parent, and clearing away the old tree removes entries inside
  // the folder, so both must be writable.
  for (const std::string& p : {path, parent_of(path)})
    if (::access(p.c_str(), W_OK) != 0)
      return err("Lumenfold cannot replace its install folder " + path + ": " + last_os_error());
  // Whoever else may write the program's folder could change what this user runs next; whoever
  // may rename in its parent could swap in a folder of their own. A group of one's own (a user
  // private group) and a sticky parent (/tmp) keep others out.
  const std::string parent = parent_of(path);
  struct stat dir, up;
  if (::stat(path.c_str(), &dir) != 0 || ::stat(parent.c_str(), &up) != 0)
    return err("The install folder " + path + " cannot be used: " + last_os_error());
  // Mode 0775 passes only when the folder's group is this process's effective group; mode 0757 is
  // refused whatever the group.
  if (dir.st_uid != ::geteuid() || (dir.st_mode & S_IWOTH) || ((dir.st_mode & S_IWGRP) && dir.st_gid != ::getegid()))
    return err("The install folder " + path + " can be changed by other users; update refused.");
  // The parent may also belong to root. Mode 1777 passes because of its sticky bit, 0777 does not.
  if ((up.st_uid != ::geteuid() && up.st_uid != 0) || ((up.st_mode & S_IWOTH) && !(up.st_mode & S_ISVTX)))
    return err("The folder " + parent + ", which holds the install folder, can be changed by other users; update refused.");
  return {};
}

Status unpack_archive(std::string_view data, const std::string& dest) {
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
    return err(std::string("The update archive could not be read: ") + archive_error_string(a.get()));
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return err("Could not open the staging folder " + dest + ": " + last_os_error());

  // Symbolic links in archive order, kept with their targets for the check after the loop.
  std::vector<std::pair<Parts, std::string>> links;
  archive_entry* e;
  Parts parts;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so only worse results end the unpacking.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return err(std::string("The update archive could not be read: ") + archive_error_string(a.get()));
    const char* raw = archive_entry_pathname(e);
    const std::string shown = raw ? raw : "";
    if (!member_parts(shown, parts)) return err("The update archive holds an unsafe member path: " + shown);
    const mode_t type = archive_entry_filetype(e);
    // Drops the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
    const mode_t perm = archive_entry_perm(e) & 0777;
    if (parts.empty()) {
      if (type == AE_IFDIR) continue;  // "./" itself
      return err("The update archive holds an unsafe member path: " + shown);
    }
    const std::string name = parts.back();
    if (type == AE_IFDIR) {
      // The owner always keeps full access, or later members could not be placed in the folder: an
      // archived 0575 ends as 0755. A folder listed twice is simply opened again and takes the
      // later mode.
      Fd d = open_folder(root.get(), parts, parts.size());
      if (d.get() < 0) return err("The update archive writes through a link: " + shown);
      ::fchmod(d.get(), kept_mode(perm | 0700));
      continue;
    }
    // Creates missing parent folders, so an archive need not list a folder before its files.
    Fd dir = open_folder(root.get(), parts, parts.size() - 1);
    if (dir.get() < 0) return err("The update archive writes through a link: " + shown);
    // Tested before the member's type, so a hard link is not written out as a file of its own.
    if (const char* hard = archive_entry_hardlink(e)) {
      Parts target;
      if (!member_parts(hard, target) || target.empty())
        return err("The update archive holds a link that points outside the install folder: " + shown);
      Fd tdir = open_folder(root.get(), target, target.size() - 1);
      struct stat st;
      // The target must already be unpacked and be a regular file itself; a symbolic link in its
      // place is refused, not followed.
      if (tdir.get() < 0 || ::fstatat(tdir.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        return err("The update archive holds a link that points outside the install folder: " + shown);
      if (::linkat(tdir.get(), target.back().c_str(), dir.get(), name.c_str(), 0) != 0)
        return err("Could not unpack " + shown + ": " + last_os_error());
      continue;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (!target || !*target || target[0] == '/')
        return err("The update archive holds a link that points outside the install folder: " + shown);
      if (::symlinkat(target, dir.get(), name.c_str()) != 0)
        return err("Could not unpack " + shown + ": " + last_os_error());
      // The link exists on disk from here on, but no later member can be written through it,
      // because open_folder refuses links.
      links.emplace_back(parts, target);
      continue;
    }
    if (type != AE_IFREG) return err("The update archive holds a member of an unsupported kind: " + shown);
    // Reads from the archive's current position, so it has to finish before the next header is
    // requested.
    if (auto s = write_member(a.get(), e, dir.get(), name, kept_mode(perm), shown); !s) return s;
  }
  // Checked once the whole tree exists, so links to links are judged on what they lead through.
  for (const auto& [lparts, target] : links)
    if (!link_stays_inside(dest, lparts, target))
      return err("The update archive holds a link that points outside the install folder: " + joined(lparts, lparts.size()));
  return {};
}

Status install_archive(std::string_view archive, const std::string& install_dir) {
  if (auto s = check_replaceable(install_dir); !s) return s;
  char real[PATH_MAX];
  // Resolved again because the check returns only a status. With the real path, a symbolic link
  // given as the install folder stays in place and the folder behind it is swapped.
  if (!::realpath(install_dir.c_str(), real))
    return err("The install folder " + install_dir + " cannot be used: " + last_os_error());
  const std::string target = real;
  const std::string parent = parent_of(target);
  const std::string base = target.substr(target.find_last_of('/') + 1);

  // Lies beside the target because a rename cannot cross filesystems. For /opt/lumenfold the
  // pattern is /opt/.lumenfold.update-XXXXXX, and mkdtemp writes the final name into this string.
  std::string tmpl = parent + "/." + base + ".update-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    return err("Lumenfold cannot replace its install folder " + target + ": " + last_os_error());
  const std::string staging = tmpl;
  auto discard = [&](const std::string& path) {
    // A failed removal is only logged, so leftovers do not turn a finished update into an error.
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) log_error("Could not remove " + path + ": " + os_error_text(ec));
  };

  Status unpacked = unpack_archive(archive, staging);
  struct stat st;
  if (unpacked && (::lstat((staging + "/" + kInstallMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    unpacked = err(std::string("The update archive is not a Lumenfold install tree (it has no ") + kInstallMarker + ").");
  if (!unpacked) {
    discard(staging);
    return unpacked;
  }
  struct stat old;
  // mkdtemp creates the folder with mode 0700; without the old folder's mode, other users could no
  // longer reach the program after the swap.
  if (::stat(target.c_str(), &old) == 0) ::chmod(staging.c_str(), old.st_mode & 07777);
  {
    Fd s(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (s.get() >= 0) ::syncfs(s.get());  // the new tree is on disk before it becomes the program
  }

  // One atomic exchange; filesystems without it get two renames, undone if the second fails.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    // These two codes lead to the two-rename path; any other failure is final, and the target has
    // not been touched.
    if (errno != EINVAL && errno != ENOSYS) {
      // Taken before the cleanup, whose own system calls may overwrite errno.
      const std::string why = last_os_error();
      discard(staging);
      return err("Lumenfold cannot replace its install folder " + target + ": " + why);
    }
    std::string aside = parent + "/." + base + ".old-XXXXXX";
    // mkdtemp finds an unused name and rmdir frees it again for the rename. If one of the three
    // steps fails, the old program is still in its place.
    if (!::mkdtemp(aside.data()) || ::rmdir(aside.c_str()) != 0 || ::rename(target.c_str(), aside.c_str()) != 0) {
      const std::string why = last_os_error();
      discard(staging);
      return err("Lumenfold cannot replace its install folder " + target + ": " + why);
    }
    // Between the two renames the target name does not exist. If the second fails, the old tree is
    // moved back; if it succeeds, the old tree takes the staging name, so the final discard serves
    // both ways of swapping.
    if (::rename(staging.c_str(), target.c_str()) != 0) {
      const std::string why = last_os_error();
      ::rename(aside.c_str(), target.c_str());
      discard(staging);
      return err("Lumenfold cannot replace its install folder " + target + ": " + why);
    }
    ::rename(aside.c_str(), staging.c_str());
  }
  {
    // Flushes the parent's entries, where the new names are recorded; if it cannot be opened, the
    // update still counts as done.
    Fd p(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (p.get() >= 0) ::fsync(p.get());
  }
  discard(staging);  // now the old tree; the running program keeps its open files
  return {};
}

}  // namespace lf::update
