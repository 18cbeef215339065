#include "transfer/remote_ops.hpp"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include "common/log.hpp"
#include "common/utf8.hpp"

namespace lf::transfer {

namespace {

constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeDir = 0040000;

bool attrs_say_dir(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (a.permissions & kTypeMask) == kTypeDir;
}

// The text of a refused reply: the server's own line.
std::string reply_text(const FtpReply& r) { return r.line; }

Result<std::unique_ptr<SftpChannel>> open_channel(ActiveConnection& c) {
  auto ch = SftpChannel::open(*c.ssh);
  if (!ch) return err("SFTP Init failed: " + ch.error());
  return ch;
}

// Reads one folder: names and attributes, "." and ".." left out.
struct SftpItem {
  std::string name;
  LIBSSH2_SFTP_ATTRIBUTES attrs;
};

Result<std::vector<SftpItem>> read_sftp_dir(SftpChannel& ch, const std::string& path) {
  LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(ch.raw(), path.data(), static_cast<unsigned>(path.size()), 0, 0,
                                                  LIBSSH2_SFTP_OPENDIR);
  if (!dir) return err(ch.last_error());
  std::vector<SftpItem> items;
  std::vector<char> name(4096);
  while (true) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    int n = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &attrs);
    if (n == 0) break;
    if (n < 0) {
      std::string e = ch.last_error();
      libssh2_sftp_closedir(dir);
      return err(e);
    }
    std::string nm(name.data(), static_cast<size_t>(n));
    if (nm == "." || nm == "..") continue;
    items.push_back({std::move(nm), attrs});
  }
  libssh2_sftp_closedir(dir);
  return items;
}

// CWD, then LIST; a refused CWD or LIST gives no lines, a LIST that breaks off its cause.
Result<std::vector<std::string>> ftp_list_folder(FtpClient& ftp, const std::string& path) {
  auto cwd = ftp.command("CWD " + path);
  if (!cwd || !cwd->ok()) return std::vector<std::string>{};
  auto lines = ftp.list();
  if (lines.is(ErrKind::path_rejected)) return std::vector<std::string>{};
  return lines;
}

}  // namespace

RemoteSplit split_remote_path(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) return {"/", path};
  return {p == 0 ? "/" : path.substr(0, p), path.substr(p + 1)};
}

std::string join_remote(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool is_safe_remote_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Status check_remote_path(const std::string& path) {
  if (has_line_break_or_nul(path)) return err("Invalid path: it contains a line break or NUL character");
  return {};
}

Result<std::vector<FileEntry>> list_remote(ConnectionWrapper& w, const std::string& path) {
  std::unique_lock lock(w.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return err(kBusyText);
  if (auto st = check_remote_path(path); !st) return err(st.error());
  ActiveConnection& c = w.conn;
  if (c.kind != ActiveConnection::Kind::Sftp) {
    auto lines = ftp_list_folder(*c.ftp, path);
    if (!lines)
      return Err{(c.kind == ActiveConnection::Kind::Ftps ? "FTPS List failed: " : "FTP List failed: ") + lines.error(),
                 lines.kind()};
    return parse_list_lines(*lines, now_epoch_secs());
  }
  auto ch = open_channel(c);
  if (!ch) return err(ch.error());
  auto items = read_sftp_dir(**ch, path);
  if (!items) return err("SFTP ReadDir failed: " + items.error());
  std::vector<FileEntry> out;
  for (auto& it : *items) {
    if (!is_valid_utf8(it.name)) continue;
    FileEntry e;
    e.name = it.name;
    e.is_dir = attrs_say_dir(it.attrs);
    e.size = (it.attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) ? it.attrs.filesize : 0;
    e.modified = (it.attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? uint64_t{it.attrs.mtime} * 1000 : 0;
    out.push_back(std::move(e));
  }
  return out;
}

Status ftp_delete_recursive(FtpClient& ftp, const std::string& path) {
  if (auto st = check_remote_path(path); !st) return st;
  // A listing that broke off leaves the folder's RMD to fail on what is still in it.
  auto listed = ftp_list_folder(ftp, path);
  std::vector<std::string> lines = listed ? std::move(listed).value() : std::vector<std::string>{};
  for (const auto& line : lines) {
    auto e = parse_ftp_entry(line);
    if (!e) continue;
    // A name holding "/" would reach outside this folder.
    if (!is_safe_remote_name(e->name)) {
      log_line("⚠️ [Lumenfold] Skipping unsafe remote name in " + path);
      continue;
    }
    std::string child = join_remote(path, e->name);
    if (has_line_break_or_nul(child)) continue;
    if (e->is_dir) {
      if (auto st = ftp_delete_recursive(ftp, child); !st) return st;
    } else {
      auto r = ftp.command("DELE " + child);
      if (!r) return err("Failed to delete file " + child + ": " + r.error());
      if (!r->ok()) return err("Failed to delete file " + child + ": " + reply_text(*r));
    }
  }
  auto r = ftp.command("RMD " + path);
  if (!r) return err("Failed to delete dir " + path + ": " + r.error());
  if (!r->ok()) return err("Failed to delete dir " + path + ": " + reply_text(*r));
  return {};
}

Status sftp_delete_recursive(SftpChannel& ch, const std::string& path) {
  auto items = read_sftp_dir(ch, path);
  if (!items) return err("Failed to read dir for deletion: " + items.error());
  for (auto& it : *items) {
    if (!is_safe_remote_name(it.name)) {
      log_line("⚠️ [Lumenfold] Skipping unsafe remote name in " + path);
      continue;
    }
    std::string child = join_remote(path, it.name);
    if (attrs_say_dir(it.attrs)) {
      if (auto st = sftp_delete_recursive(ch, child); !st) return st;
    } else if (libssh2_sftp_unlink_ex(ch.raw(), child.data(), static_cast<unsigned>(child.size())) != 0) {
      return err("Failed to delete file: " + ch.last_error());
    }
  }
  if (libssh2_sftp_rmdir_ex(ch.raw(), path.data(), static_cast<unsigned>(path.size())) != 0)
    return err("Failed to remove dir: " + ch.last_error());
  return {};
}

Result<std::string> remote_delete(ConnectionWrapper& w, const std::string& path, bool is_dir) {
  std::lock_guard lock(w.mutex);
  if (auto st = check_remote_path(path); !st) return err(st.error());
  ActiveConnection& c = w.conn;
  if (c.kind != ActiveConnection::Kind::Sftp) {
    if (is_dir) {
      if (auto st = ftp_delete_recursive(*c.ftp, path); !st) return err(st.error());
      return std::string("Item deleted");
    }
    auto [parent, name] = split_remote_path(path);
    auto cwd = c.ftp->command("CWD " + parent);
    if (!cwd) return err("Server rejected path: " + cwd.error());
    if (!cwd->ok()) return err("Server rejected path: " + reply_text(*cwd));
    const char* prefix = c.kind == ActiveConnection::Kind::Ftps ? "FTPS Remove File failed: " : "FTP Remove File failed: ";
    auto dele = c.ftp->command("DELE " + name);
    if (!dele) return err(prefix + dele.error());
    if (!dele->ok()) return err(prefix + reply_text(*dele));
    return std::string("Item deleted");
  }
  auto ch = open_channel(c);
  if (!ch) return err(ch.error());
  if (is_dir) {
    if (auto st = sftp_delete_recursive(**ch, path); !st) return err(st.error());
  } else if (libssh2_sftp_unlink_ex((*ch)->raw(), path.data(), static_cast<unsigned>(path.size())) != 0) {
    return err("SFTP Remove File failed: " + (*ch)->last_error());
  }
  return std::string("Item deleted");
}

Result<std::string> remote_rename(ConnectionWrapper& w, const std::string& old_path, const std::string& new_path) {
  std::lock_guard lock(w.mutex);
  if (auto st = check_remote_path(old_path); !st) return err(st.error());
  if (auto st = check_remote_path(new_path); !st) return err(st.error());
  ActiveConnection& c = w.conn;
  std::string done = "Renamed " + old_path + " to " + new_path;
  if (c.kind != ActiveConnection::Kind::Sftp) {
    const char* prefix = c.kind == ActiveConnection::Kind::Ftps ? "FTPS Rename failed: " : "FTP Rename failed: ";
    auto r = c.ftp->commands({"RNFR " + old_path, "RNTO " + new_path});
    if (!r) return err(prefix + r.error());
    if (!(*r)[0].ok()) return err(prefix + reply_text((*r)[0]));
    if (!(*r)[1].ok()) return err(prefix + reply_text((*r)[1]));
    return done;
  }
  auto ch = open_channel(c);
  if (!ch) return err(ch.error());
  int rc = libssh2_sftp_rename_ex((*ch)->raw(), old_path.data(), static_cast<unsigned>(old_path.size()),
                                  new_path.data(), static_cast<unsigned>(new_path.size()),
                                  LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                      LIBSSH2_SFTP_RENAME_NATIVE);
  if (rc == 0) return done;
  std::string first = (*ch)->last_error();
  // SFTP version 3 servers ignore the overwrite flag and refuse an existing target.
  if (sftp_posix_rename(*c.ssh, old_path, new_path)) return done;
  return err("SFTP Rename failed: " + first);
}

Result<std::string> remote_make_directory(ConnectionWrapper& w, const std::string& parent, const std::string& name,
                                          const std::string& path) {
  std::lock_guard lock(w.mutex);
  for (const auto* p : {&parent, &name, &path})
    if (auto st = check_remote_path(*p); !st) return err(st.error());
  ActiveConnection& c = w.conn;
  if (c.kind != ActiveConnection::Kind::Sftp) {
    auto cwd = c.ftp->command("CWD " + parent);
    if (!cwd) return err("Server rejected parent directory: " + cwd.error());
    if (!cwd->ok()) return err("Server rejected parent directory: " + reply_text(*cwd));
    const char* prefix = c.kind == ActiveConnection::Kind::Ftps ? "FTPS Mkdir failed: " : "FTP Mkdir failed: ";
    auto mkd = c.ftp->command("MKD " + name);
    if (!mkd) return err(prefix + mkd.error());
    if (!mkd->ok()) return err(prefix + reply_text(*mkd));
    return std::string("Directory created");
  }
  auto ch = open_channel(c);
  if (!ch) return err(ch.error());
  if (libssh2_sftp_mkdir_ex((*ch)->raw(), path.data(), static_cast<unsigned>(path.size()), 0755) != 0)
    return err("SFTP Mkdir failed: " + (*ch)->last_error());
  return std::string("Directory created");
}

}  // namespace lf::transfer
