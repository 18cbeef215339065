#include "transfer/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

// Makes `path` and any missing parents; the folders it made are added to `made`, outermost first.
Status make_local_dir(const std::string& path, std::vector<std::string>& made) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // A link here could lead the walk outside the chosen folder.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return err(ErrKind::exists, os_error_text(EEXIST));
    return {};
  }
  std::vector<std::string> missing;
  for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p.string());
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return err(ErrKind::io, os_error_text(ec));
  made.insert(made.end(), missing.rbegin(), missing.rend());
  return {};
}

// The prefixes a failed file copy answers with, by where it failed.
struct CopyTexts {
  const char* open;    // the remote file could not be opened (or its folder entered)
  const char* create;  // the part file could not be made or put in place
  std::string stream;  // the bytes stopped
};

// Retrieves `remote` through the reader into a part file renamed to `target` once complete.
Status copy_file(RemoteSession& s, const std::string& remote, const std::string& target, const std::string& display,
                 const ProgressSettings& progress, const CopyTexts& texts) {
  std::optional<PartFile> part;
  std::optional<ProgressTrackingReader> reader;
  bool create_failed = false;
  auto failed = s.retrieve(
      remote,
      [&](uint64_t total) -> Status {
        auto p = PartFile::create(target);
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

// A remote path with "." and ".." worked out and no repeated "/"; `base` is the folder a
// relative path starts in.
std::string normal_remote_path(const std::string& base, const std::string& path) {
  std::vector<std::string> parts;
  const std::string whole = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  for (size_t i = 0; i <= whole.size();) {
    size_t j = whole.find('/', i);
    if (j == std::string::npos) j = whole.size();
    const std::string part = whole.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool inside_folder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

struct Walk {
  RemoteSession& s;
  const ProgressSettings& progress;
  std::string root_real;          // the folder being downloaded, links resolved; empty: not known
  std::vector<std::string> made;  // local folders this walk created, outermost first
  size_t files = 0;               // files tried
  size_t failed = 0;              // of those, the ones that did not come down
  std::string first_failure;      // the first of them, named, with its reason
};

// Whether the walk follows the link `e` at `rchild`, which lies in the folder whose real path
// is `real` (empty when not known); `e` then takes what the link leads to and `child_real`
// where. Never out of the folder being downloaded, never back into a folder it lies in; a
// link that leads nowhere is passed over. Each link passed over is logged.
bool follow_link(Walk& w, FileEntry& e, const std::string& rchild, const std::string& real, std::string& child_real) {
  const std::string shown = lossy_utf8(unescape_name_bytes(rchild));
  auto skip = [&](const std::string& why) {
    log_line("⚠️ [Lumenfold] Skipping the link " + shown + ": " + why);
    return false;
  };
  auto r = w.s.resolve(rchild);
  if (!r) return skip(r.is(ErrKind::not_found) ? "it leads nowhere" : r.error());
  std::string target = r->real;
  if (target.empty() && !e.link_target.empty() && !real.empty())
    target = normal_remote_path(real, w.s.protocol() == Protocol::Sftp ? e.link_target : escape_name_bytes(e.link_target));
  if (!target.empty()) target = normal_remote_path("/", target);
  e.is_dir = r->is_dir;
  e.size = r->size;
  child_real = target;
  if (target.empty()) {
    // A file's bytes cannot lead the walk anywhere; a folder whose place is not known might.
    if (r->is_dir) return skip("the server does not say where it leads");
    return true;
  }
  if (w.root_real.empty() || !inside_folder(target, w.root_real))
    return skip("it leads out of the folder being downloaded");
  if (r->is_dir && !real.empty() && inside_folder(real, target)) return skip("it leads back into a folder it is in");
  return true;
}

Status walk_folder(Walk& w, const std::string& remote, const std::string& local, int depth, const std::string& real) {
  RemoteSession& s = w.s;
  const ProgressSettings& progress = w.progress;
  bool ftp = s.protocol() != Protocol::Sftp;
  if (depth > kMaxRemoteFolderDepth)
    return err("Download failed: the remote folders are nested more than " + std::to_string(kMaxRemoteFolderDepth) +
               " levels deep at " + lossy_utf8(remote) + " (a folder may contain itself)");
  if (auto st = make_local_dir(local, w.made); !st)
    return Err{(ftp ? "Create dir failed: " : "Failed to create local dir: ") + st.error(), st.kind()};
  if (ftp && has_line_break_or_nul(remote)) return {};
  auto entries = s.list(remote);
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
    // The local file takes the name's own bytes (over FTP not the form the page shows), so
    // two names that differ only in bytes that are not UTF-8 stay two files.
    std::string own = ftp ? unescape_name_bytes(e.name) : e.name;
    std::string lchild = local + "/" + own;
    std::string child_real = real.empty() ? std::string() : join_remote(real, e.name);
    if (e.is_link && !follow_link(w, e, rchild, real, child_real)) continue;
    if (e.is_dir) {
      if (auto st = walk_folder(w, rchild, lchild, depth + 1, child_real); !st) return st;
      continue;
    }
    ++w.files;
    auto st = copy_file(s, rchild, lchild, lossy_utf8(own), progress, texts);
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

Status download_recursive(RemoteSession& s, const std::string& remote, const std::string& local,
                          const ProgressSettings& progress) {
  Walk w{s, progress, {}, {}};
  // Where the folder really is: the links inside it are followed only within it.
  if (auto r = s.resolve(remote); r && r->is_dir && !r->real.empty()) w.root_real = normal_remote_path("/", r->real);
  Status st = walk_folder(w, remote, local, 0, w.root_real);
  if (st && w.failed > 0)
    st = err("Download incomplete: " + std::to_string(w.failed) + " of " + std::to_string(w.files) +
             (w.files == 1 ? " file" : " files") + " did not come down; the first: " + w.first_failure);
  // A failed walk leaves no empty folders of its own behind; files it finished stay, and so
  // do the folders holding them.
  if (!st)
    for (auto it = w.made.rbegin(); it != w.made.rend(); ++it) ::rmdir(it->c_str());
  return st;
}

Result<std::string> run_download(ConnectionWrapper& w, const std::string& remote_path, const std::string& local_dir,
                                 bool is_dir, const ProgressSettings& progress) {
  std::lock_guard lock(w.mutex);
  std::string trimmed = remote_path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string name = trimmed.substr(trimmed.rfind('/') == std::string::npos ? 0 : trimmed.rfind('/') + 1);
  if (!is_safe_remote_name(name) || has_line_break_or_nul(remote_path)) return err(ErrKind::invalid, "Invalid path");
  if (auto st = check_item_path(remote_path); !st) return st.err();
  auto s = open_session(w.conn);
  if (!s) return Err{"SFTP init error: " + s.error(), s.kind()};
  // A server that stalls sends no more bytes, so the writer alone would not see a Stop.
  struct StopWatch {
    FtpClient* ftp;
    ~StopWatch() {
      if (ftp) ftp->watch_stop(nullptr);
    }
  } watch{w.conn.ftp.get()};
  if (watch.ftp) watch.ftp->watch_stop([&progress] { return stop_status(progress); });
  std::string target = local_dir + "/" + ((*s)->protocol() == Protocol::Sftp ? name : unescape_name_bytes(name));
  const std::string ok = "Download successful";
  if (is_dir) {
    if (auto st = download_recursive(**s, remote_path, target, progress); !st) return st.err();
    return ok;
  }
  Protocol p = (*s)->protocol();
  const CopyTexts texts = p == Protocol::Sftp
                              ? CopyTexts{"SFTP Open failed: ", "Failed to create file: ", "SFTP Download stream failed: "}
                              : CopyTexts{"Server rejected path: ", "Failed to create local file: ",
                                          std::string(protocol_label(p)) + " Download failed: "};
  if (auto st = copy_file(**s, remote_path, target, name, progress, texts); !st) return st.err();
  return ok;
}

}  // namespace lf::transfer
