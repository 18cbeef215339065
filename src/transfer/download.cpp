#include "transfer/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/log.hpp"
#include "common/part_file.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/remote_ops.hpp"

namespace lf::transfer {

namespace {

// A descriptor, shared by the folders made below it until the last of them lets go.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};
using DirFd = std::shared_ptr<Fd>;

// A folder the walk made, by its names below the chosen folder (no descriptor is kept open
// for it: a tree may hold more folders than a process may open).
using MadeDir = std::vector<std::string>;

// Removes the made folder `rel` below `chosen` if it is empty, reaching it without following
// links.
void remove_made(int chosen, const MadeDir& rel) {
  int at = chosen;
  for (size_t i = 0; i + 1 < rel.size(); ++i) {
    const int next = ::openat(at, rel[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at != chosen) ::close(at);
    if (next < 0) return;
    at = next;
  }
  ::unlinkat(at, rel.back().c_str(), AT_REMOVEDIR);
  if (at != chosen) ::close(at);
}

// Makes the chosen folder's missing parents (outermost first into `made_paths`) and opens it.
Result<DirFd> open_chosen(const std::string& path, std::vector<std::string>& made_paths) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    std::vector<std::string> missing;
    for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      if (::lstat(p.c_str(), &st) == 0) break;
      missing.push_back(p.string());
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return err(ErrKind::io, os_error_text(ec));
    made_paths.insert(made_paths.end(), missing.rbegin(), missing.rend());
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(ErrKind::io, last_os_error());
  return std::make_shared<Fd>(fd);
}

// Makes (when missing) and opens the folder `name` in `parent` without following a link:
// a link there, or one swapped in later, never leads a write outside the chosen folder.
// `rel` names it below the chosen folder, for `made`.
Result<DirFd> open_below(const DirFd& parent, const std::string& name, const MadeDir& rel, std::vector<MadeDir>& made) {
  if (::mkdirat(parent->fd, name.c_str(), 0777) == 0) made.push_back(rel);
  else if (errno != EEXIST) return err(ErrKind::io, last_os_error());
  const int fd = ::openat(parent->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err(ErrKind::exists, os_error_text(errno == ELOOP || errno == ENOTDIR ? EEXIST : errno));
  return std::make_shared<Fd>(fd);
}

// The prefixes a failed file copy answers with, by where it failed.
struct CopyTexts {
  const char* open;    // the remote file could not be opened (or its folder entered)
  const char* create;  // the part file could not be made or put in place
  std::string stream;  // the bytes stopped
};

// Retrieves `remote` through the reader into a part file in `dir`, renamed to `name` there
// once complete.
Status copy_file(RemoteSession& s, const std::string& remote, const DirFd& dir, const std::string& name,
                 const std::string& display, const ProgressSettings& progress, const CopyTexts& texts) {
  std::optional<PartFile> part;
  std::optional<ProgressTrackingReader> reader;
  bool create_failed = false;
  auto failed = s.retrieve(
      remote,
      [&](uint64_t total) -> Status {
        auto p = PartFile::create_at(dir->fd, name);
        if (!p) {
          create_failed = true;
          return p.err();
        }
        part.emplace(std::move(p).value());
        reader.emplace(nullptr, progress, display, total);
        return {};
      },
      [&](const char* data, size_t len) -> Status {
        if (auto st = reader->before_read(); !st) return st;
        if (auto st = part->write(data, len); !st) return st;
        reader->after_read(len);
        return {};
      });
  if (failed) {
    const Err& e = failed->err;
    if (failed->step == TransferStep::open) return Err{texts.open + e.text, e.kind};
    if (create_failed) return Err{texts.create + e.text, e.kind};
    return Err{texts.stream + e.text, e.kind};
  }
  if (auto st = part->commit(); !st) return Err{texts.create + st.error(), st.kind()};
  return {};
}

// A remote folder the walk is inside: where it really is (empty: not told) and the server's
// identity of it (0: none).
struct Place {
  std::string real;
  uint64_t unique = 0;
};

struct Walk {
  RemoteSession& s;
  const ProgressSettings& progress;
  std::string root_real{};                // the folder being downloaded, links resolved; empty: not known
  std::vector<Place> chain{};             // the folders the walk is inside, outermost first
  std::vector<std::string> made_paths{};  // the chosen folder's parents this walk created
  std::vector<MadeDir> made{};            // folders this walk created below it, outermost first
  MadeDir at{};                           // the local folder being written, below the chosen one
  size_t files = 0;                     // files tried
  size_t failed = 0;                    // of those, the ones that did not come down
  std::string first_failure{};            // the first of them, named, with its reason
};

bool in_chain(const Walk& w, uint64_t unique, const std::string& real) {
  for (const auto& p : w.chain)
    if ((unique != 0 && p.unique == unique) || (!real.empty() && !p.real.empty() && inside_folder(p.real, real)))
      return true;
  return false;
}

// Whether the folder entry `e` at `rchild` is a folder of its own below the one at `real`,
// by what the server tells of its identity; a link the server lists as a folder is not.
bool own_folder(Walk& w, const FileEntry& e, const std::string& rchild, const std::string& real) {
  if (e.unique != 0 && in_chain(w, e.unique, {})) return false;
  if (real.empty()) return true;
  // A PWD that repeats the path it was given tells nothing.
  const std::string told = real_folder(w.s, rchild);
  return told.empty() || told == join_remote(real, e.name) || told == normal_remote_path("/", rchild);
}

// Whether the walk follows the link `e` at `rchild`, which lies in the folder whose real path
// is `real` (empty when not known); `e` then takes what the link leads to and `child_real`
// where. Only where it is known to lead within the folder being downloaded, and never back
// into a folder the walk is in; each link passed over is logged.
bool follow_link(Walk& w, FileEntry& e, const std::string& rchild, const std::string& real, std::string& child_real) {
  const std::string shown = lossy_utf8(unescape_name_bytes(rchild));
  auto skip = [&](const std::string& why) {
    log_line("⚠️ [Lumenfold] Skipping the link " + shown + ": " + why);
    return false;
  };
  auto r = w.s.resolve(rchild);
  if (!r) return skip(r.is(ErrKind::not_found) ? "it leads nowhere" : r.error());
  std::string target = r->real.empty() ? std::string() : normal_remote_path("/", r->real);
  // A server whose PWD repeats the path it was given tells nothing of where a link leads.
  if (target == normal_remote_path("/", rchild) || (!real.empty() && target == join_remote(real, e.name)))
    target.clear();
  if (target.empty() && !e.link_target.empty() && !real.empty())
    target = normal_remote_path(real, escape_name_bytes(e.link_target));
  e.is_dir = r->is_dir;
  e.size = r->size;
  child_real = target;
  if (r->is_dir && in_chain(w, e.unique, target)) return skip("it leads back into a folder it is in");
  if (target.empty()) return skip("the server does not say where it leads");
  if (w.root_real.empty() || !inside_folder(target, w.root_real))
    return skip("it leads out of the folder being downloaded");
  return true;
}

Status walk_folder(Walk& w, const std::string& remote, const DirFd& local, int depth, const std::string& real) {
  RemoteSession& s = w.s;
  const ProgressSettings& progress = w.progress;
  bool ftp = s.protocol() != Protocol::Sftp;
  if (depth > kMaxRemoteFolderDepth)
    return err("Download failed: the remote folders are nested more than " + std::to_string(kMaxRemoteFolderDepth) +
               " levels deep at " + lossy_utf8(remote) + " (a folder may contain itself)");
  if (ftp && has_line_break_or_nul(remote)) return {};
  auto entries = s.list_unfollowed(remote);
  // A folder the FTP server will not enter comes down as an empty one.
  if (!entries && ftp && (entries.is(ErrKind::not_found) || entries.is(ErrKind::refused))) return {};
  if (!entries) return Err{(ftp ? "Download failed: " : "Failed to read remote dir: ") + entries.error(), entries.kind()};
  const CopyTexts texts = ftp ? CopyTexts{"Download failed: ", "File create failed: ", "Download failed: "}
                              : CopyTexts{"SFTP Open failed: ", "Failed to create local file: ", "SFTP Download failed: "};
  for (auto& e : *entries) {
    bool safe = is_safe_remote_name(e.name);
    if (ftp && !safe) {
      log_unsafe_name(remote);
      continue;
    }
    if (progress.cancel->load()) return err(ErrKind::cancelled, ftp ? "Cancelled" : "Download cancelled");
    if (progress.session->load() != progress.session_at_start) return err(ErrKind::superseded, kSupersededText);
    if (!safe) {
      log_unsafe_name(remote);
      continue;
    }
    std::string rchild = join_remote(remote, e.name);
    // The local file takes the name's own bytes (not the form the page shows), so two names
    // that differ only in bytes that are not UTF-8 stay two files.
    std::string own = unescape_name_bytes(e.name);
    std::string child_real = real.empty() ? std::string() : join_remote(real, e.name);
    if (e.is_dir && !e.is_link && !own_folder(w, e, rchild, real)) e.is_link = true;
    if (e.is_link && !follow_link(w, e, rchild, real, child_real)) continue;
    if (e.is_dir) {
      w.at.push_back(own);
      auto dir = open_below(local, own, w.at, w.made);
      if (!dir) return Err{(ftp ? "Create dir failed: " : "Failed to create local dir: ") + dir.error(), dir.kind()};
      w.chain.push_back({child_real, e.unique});
      auto st = walk_folder(w, rchild, *dir, depth + 1, child_real);
      w.chain.pop_back();
      w.at.pop_back();
      if (!st) return st;
      continue;
    }
    ++w.files;
    auto st = copy_file(s, rchild, local, own, lossy_utf8(own), progress, texts);
    if (st) continue;
    if (st.is(ErrKind::cancelled) || st.is(ErrKind::superseded)) return st;
    // One file that cannot come down (a name this disk will not take, a refusal) does not
    // keep the others: it is named now and counted in the answer.
    const std::string shown = lossy_utf8(unescape_name_bytes(rchild));
    log_line("❌ Could not download " + shown + ": " + st.error());
    if (w.failed++ == 0) w.first_failure = shown + ": " + st.error();
  }
  return {};
}

}  // namespace

Status download_recursive(RemoteSession& s, const std::string& remote, const std::string& local_dir,
                          const std::string& name, const ProgressSettings& progress) {
  Walk w{s, progress};
  const bool ftp = s.protocol() != Protocol::Sftp;
  // Where the folder really is: the links inside it are followed only within it.
  w.root_real = real_folder(s, remote);
  uint64_t unique = 0;
  if (auto self = listed_entry(s, remote)) unique = self->unique;
  w.chain.push_back({w.root_real, unique});
  Status st;
  auto chosen = open_chosen(local_dir, w.made_paths);
  w.at = {name};
  auto top = chosen ? open_below(*chosen, name, w.at, w.made) : Result<DirFd>(chosen.err());
  if (!top)
    st = Err{(ftp ? "Create dir failed: " : "Failed to create local dir: ") + top.error(), top.kind()};
  else
    st = walk_folder(w, remote, *top, 0, w.root_real);
  if (st && w.failed > 0)
    st = err("Download incomplete: " + std::to_string(w.failed) + " of " + std::to_string(w.files) +
             (w.files == 1 ? " file" : " files") + " did not come down; the first: " + w.first_failure);
  // A failed walk leaves no empty folders of its own behind; files it finished stay, and so
  // do the folders holding them.
  if (!st) {
    if (chosen)
      for (auto it = w.made.rbegin(); it != w.made.rend(); ++it) remove_made((*chosen)->fd, *it);
    for (auto it = w.made_paths.rbegin(); it != w.made_paths.rend(); ++it) ::rmdir(it->c_str());
  }
  return st;
}

Result<std::string> run_download(ConnectionWrapper& w, const std::string& remote_path, const std::string& local_dir,
                                 bool is_dir, const ProgressSettings& progress) {
  std::lock_guard lock(w.mutex);
  StopWatch watch(w, [&progress] {
    return progress.cancel->load() || progress.session->load() != progress.session_at_start;
  });
  std::string trimmed = remote_path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string name = trimmed.substr(trimmed.rfind('/') == std::string::npos ? 0 : trimmed.rfind('/') + 1);
  if (!is_safe_remote_name(name) || has_line_break_or_nul(remote_path)) return err(ErrKind::invalid, "Invalid path");
  if (auto st = check_item_path(remote_path); !st) return st.err();
  auto s = open_session(w.conn);
  if (!s) return Err{"SFTP init error: " + s.error(), s.kind()};
  watch.renew();  // on the connection that may have replaced the one held
  // A server that stalls sends no more bytes, so the writer alone would not see a Stop.
  struct FtpStopWatch {
    FtpClient* ftp;
    ~FtpStopWatch() {
      if (ftp) ftp->watch_stop(nullptr);
    }
  } ftp_watch{w.conn.ftp.get()};
  if (ftp_watch.ftp) ftp_watch.ftp->watch_stop([&progress] { return stop_status(progress); });
  const std::string own = unescape_name_bytes(name);
  const std::string ok = "Download successful";
  if (is_dir) {
    if (auto st = download_recursive(**s, remote_path, local_dir, own, progress); !st) return st.err();
    return ok;
  }
  Protocol p = (*s)->protocol();
  const CopyTexts texts = p == Protocol::Sftp
                              ? CopyTexts{"SFTP Open failed: ", "Failed to create file: ", "SFTP Download stream failed: "}
                              : CopyTexts{"Server rejected path: ", "Failed to create local file: ",
                                          std::string(protocol_label(p)) + " Download failed: "};
  const int dfd = ::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Err{texts.create + last_os_error(), ErrKind::io};
  const DirFd dir = std::make_shared<Fd>(dfd);
  if (auto st = copy_file(**s, remote_path, dir, own, name, progress, texts); !st) return st.err();
  return ok;
}

}  // namespace lf::transfer
