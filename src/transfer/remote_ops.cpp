#include "transfer/remote_ops.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "common/utf8.hpp"

namespace lf::transfer {

namespace {

Result<std::unique_ptr<RemoteSession>> open_op_session(ActiveConnection& c) {
  auto s = open_session(c);
  if (!s) return Err{"SFTP Init failed: " + s.error(), s.kind()};
  return s;
}

std::string label(const RemoteSession& s) { return protocol_label(s.protocol()); }

}  // namespace

bool is_safe_remote_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

Status check_remote_path(const std::string& path) {
  if (has_line_break_or_nul(path)) return err(ErrKind::invalid, "Invalid path: it contains a line break or NUL character");
  return {};
}

Status check_item_path(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && !is_safe_remote_name(part))
      return err(ErrKind::invalid, "Invalid path: \"" + lossy_utf8(part) + "\" is not the name of one file or folder");
    start = slash + 1;
  }
  return {};
}

void log_unsafe_name(const std::string& folder) {
  log_line("⚠️ [Lumenfold] Skipping an unsafe remote name in " + lossy_utf8(folder));
}

Result<std::vector<FileEntry>> list_remote(ConnectionWrapper& w, const std::string& path) {
  std::unique_lock lock(w.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return err(kBusyText);
  if (auto st = check_remote_path(path); !st) return st.err();
  auto s = open_op_session(w.conn);
  if (!s) return s.err();
  bool sftp = (*s)->protocol() == Protocol::Sftp;
  auto entries = (*s)->list(path);
  if (entries.is(ErrKind::not_found)) return entries.err();
  if (!entries) return Err{(sftp ? "SFTP ReadDir failed: " : label(**s) + " List failed: ") + entries.error(), entries.kind()};
  std::erase_if(*entries, [&](const FileEntry& e) {
    if (is_safe_remote_name(e.name)) return false;
    log_unsafe_name(path);
    return true;
  });
  resolve_links(**s, path, *entries);
  return entries;
}

void resolve_links(RemoteSession& s, const std::string& folder, std::vector<FileEntry>& entries) {
  std::erase_if(entries, [&](FileEntry& e) {
    if (!e.is_link) return false;
    auto r = s.resolve(join_remote(folder, e.name));
    if (r) {
      e.is_dir = r->is_dir;
      e.size = r->is_dir ? 0 : r->size;
      return false;
    }
    if (!r.is(ErrKind::not_found)) return false;  // not learned: shown as listed
    log_line("⚠️ [Lumenfold] Skipping the link " + lossy_utf8(unescape_name_bytes(join_remote(folder, e.name))) +
             ": it leads nowhere");
    return true;
  });
}

bool is_link_on_server(RemoteSession& s, const std::string& path) {
  auto [parent, name] = split_remote_path(path);
  auto entries = s.list(parent);
  if (!entries) return false;
  for (const auto& e : *entries)
    if (e.name == name) return e.is_link;
  return false;
}

Status delete_recursive(RemoteSession& s, const std::string& path, int depth) {
  bool ftp = s.protocol() != Protocol::Sftp;
  if (depth > kMaxRemoteFolderDepth)
    return err((ftp ? "Failed to delete dir " + lossy_utf8(path) + ": " : std::string("Failed to remove dir: ")) +
               "the remote folders are nested more than " + std::to_string(kMaxRemoteFolderDepth) +
               " levels deep (a folder may contain itself)");
  if (ftp)
    if (auto st = check_remote_path(path); !st) return st;
  auto entries = s.list(path);
  if (!entries && !ftp) return err("Failed to read dir for deletion: " + entries.error());
  // Over FTP a listing that broke off leaves the RMD to fail on what is still in the folder.
  std::vector<FileEntry> items = entries ? std::move(entries).value() : std::vector<FileEntry>{};
  for (const auto& e : items) {
    // A name holding "/" would reach outside this folder.
    if (!is_safe_remote_name(e.name)) {
      log_unsafe_name(path);
      continue;
    }
    std::string child = join_remote(path, e.name);
    if (ftp && has_line_break_or_nul(child)) continue;
    if (e.is_dir) {
      if (auto st = delete_recursive(s, child, depth + 1); !st) return st;
    } else if (auto st = s.remove_file(child); !st) {
      return err(ftp ? "Failed to delete file " + child + ": " + st.error() : "Failed to delete file: " + st.error());
    }
  }
  if (auto st = s.remove_folder(path); !st)
    return err(ftp ? "Failed to delete dir " + path + ": " + st.error() : "Failed to remove dir: " + st.error());
  return {};
}

Result<std::string> remote_delete(ConnectionWrapper& w, const std::string& path, bool is_dir) {
  std::lock_guard lock(w.mutex);
  if (auto st = check_remote_path(path); !st) return st.err();
  if (auto st = check_item_path(path); !st) return st.err();
  auto s = open_op_session(w.conn);
  if (!s) return s.err();
  // A link to a folder is listed as one; deleting it removes the link, never what it leads to.
  if (is_dir && !is_link_on_server(**s, path)) {
    if (auto st = delete_recursive(**s, path, 0); !st) return st.err();
    return std::string("Item deleted");
  }
  if (auto st = (*s)->remove_file(path); !st) {
    if (st.is(ErrKind::path_rejected)) return Err{"Server rejected path: " + st.error(), st.kind()};
    return Err{label(**s) + " Remove File failed: " + st.error(), st.kind()};
  }
  return std::string("Item deleted");
}

Result<std::string> remote_rename(ConnectionWrapper& w, const std::string& old_path, const std::string& new_path) {
  std::lock_guard lock(w.mutex);
  if (auto st = check_remote_path(old_path); !st) return st.err();
  if (auto st = check_remote_path(new_path); !st) return st.err();
  for (const auto* p : {&old_path, &new_path})
    if (auto st = check_item_path(*p); !st) return st.err();
  auto s = open_op_session(w.conn);
  if (!s) return s.err();
  if (auto st = (*s)->rename(old_path, new_path); !st)
    return Err{label(**s) + " Rename failed: " + st.error(), st.kind()};
  return "Renamed " + old_path + " to " + new_path;
}

Result<std::string> remote_make_directory(ConnectionWrapper& w, const std::string& parent, const std::string& name,
                                          const std::string& path) {
  std::lock_guard lock(w.mutex);
  for (const auto* p : {&parent, &name, &path})
    if (auto st = check_remote_path(*p); !st) return st.err();
  if (auto st = check_item_path(path); !st) return st.err();
  auto s = open_op_session(w.conn);
  if (!s) return s.err();
  if (auto st = (*s)->make_folder(path); !st) {
    if (st.is(ErrKind::path_rejected)) return Err{"Server rejected parent directory: " + st.error(), st.kind()};
    return Err{label(**s) + " Mkdir failed: " + st.error(), st.kind()};
  }
  return std::string("Directory created");
}

}  // namespace lf::transfer
