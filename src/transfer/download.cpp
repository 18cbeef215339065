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

struct Walk {
  RemoteSession& s;
  const ProgressSettings& progress;
  std::vector<std::string> made;  // local folders this walk created, outermost first
};

Status walk_folder(Walk& w, const std::string& remote, const std::string& local, int depth) {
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
  for (const auto& e : *entries) {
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
    if (!ftp && !is_valid_utf8(e.name)) return err("Invalid filename string");
    std::string rchild = join_remote(remote, e.name);
    // Over FTP the local file takes the name's own bytes, not the form the page shows.
    std::string lchild = local + "/" + (ftp ? unescape_name_bytes(e.name) : e.name);
    if (e.is_dir) {
      if (auto st = walk_folder(w, rchild, lchild, depth + 1); !st) return st;
      continue;
    }
    if (auto st = copy_file(s, rchild, lchild, e.name, progress, texts); !st) return st;
  }
  return {};
}

}  // namespace

Status download_recursive(RemoteSession& s, const std::string& remote, const std::string& local,
                          const ProgressSettings& progress) {
  Walk w{s, progress, {}};
  Status st = walk_folder(w, remote, local, 0);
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
