#include "transfer/remote_ops.hpp"

#include <algorithm>
#include <map>
#include <set>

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

namespace {

// Where a link's target lies: a folder and a name in it.
struct LinkPlace {
  std::string folder, name;
};

// Where the link text `target` of an entry of `folder` (whose real place is `real`) points.
LinkPlace place_of(const RemoteSession& s, const std::string& folder, const std::string& real, const std::string& target) {
  const std::string text = escape_name_bytes(target);
  // A target in the same folder needs no real path; any other relative one starts in the
  // folder's real place.
  auto [parent, name] = split_remote_path(normal_remote_path(text.find('/') == std::string::npos ? folder : real, text));
  return {parent, name};
}

// Resolves from the listings what they can tell: each link's target looked up in its own
// folder's listing (scanned, never copied whole) or in each other folder's, read once, so a
// folder of links costs a listing per folder they lead into rather than round trips per link.
// Answers the links it could not tell.
std::vector<size_t> resolve_from_listings(RemoteSession& s, const std::string& folder, std::vector<FileEntry>& entries) {
  const std::string here = normal_remote_path("/", folder);
  std::string real;  // asked once, when a target climbs out of the folder
  auto real_here = [&]() -> const std::string& {
    if (real.empty()) {
      real = real_folder(s, folder);
      if (real.empty()) real = here;
    }
    return real;
  };
  struct Want {
    size_t entry;
    LinkPlace at;
  };
  std::vector<Want> pending;
  std::vector<size_t> ask;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_link) continue;
    if (entries[i].link_target.empty()) {
      ask.push_back(i);
      continue;
    }
    const bool local = entries[i].link_target.find('/') == std::string::npos;
    pending.push_back({i, place_of(s, here, local ? here : real_here(), entries[i].link_target)});
  }
  std::map<std::string, std::map<std::string, FileEntry>> others;  // other folders' entries by name
  std::map<std::string, std::string> real_of;                    // their real places, where asked
  for (int hop = 0; hop < 8 && !pending.empty(); ++hop) {
    // This folder's entries that are wanted, in one scan.
    std::map<std::string, const FileEntry*> wanted_here;
    for (const auto& w : pending)
      if (w.at.folder == here) wanted_here.emplace(w.at.name, nullptr);
    if (!wanted_here.empty())
      for (const auto& e : entries)
        if (auto it = wanted_here.find(e.name); it != wanted_here.end() && !it->second) it->second = &e;
    std::vector<Want> next;
    for (auto& w : pending) {
      const FileEntry* t = nullptr;
      if (w.at.folder == here) {
        t = wanted_here[w.at.name];
      } else {
        auto it = others.find(w.at.folder);
        if (it == others.end()) {
          it = others.emplace(w.at.folder, std::map<std::string, FileEntry>{}).first;
          if (auto listed = s.list(w.at.folder))
            for (auto& e : *listed) it->second.emplace(e.name, std::move(e));
        }
        if (auto e = it->second.find(w.at.name); e != it->second.end()) t = &e->second;
      }
      if (!t) {
        ask.push_back(w.entry);
      } else if (!t->is_link) {
        FileEntry& e = entries[w.entry];
        e.is_dir = t->is_dir;
        e.size = t->is_dir ? 0 : t->size;
      } else if (t->link_target.empty()) {
        ask.push_back(w.entry);
      } else {
        std::string base = w.at.folder;
        if (t->link_target.find('/') != std::string::npos) {
          if (base == here) {
            base = real_here();
          } else {
            auto r = real_of.find(base);
            if (r == real_of.end()) {
              std::string told = real_folder(s, base);
              r = real_of.emplace(base, told.empty() ? base : told).first;
            }
            base = r->second;
          }
        }
        next.push_back({w.entry, place_of(s, w.at.folder, base, t->link_target)});
      }
    }
    pending = std::move(next);
  }
  for (const auto& w : pending) ask.push_back(w.entry);
  return ask;
}

}  // namespace

void resolve_links(RemoteSession& s, const std::string& folder, std::vector<FileEntry>& entries) {
  std::vector<size_t> ask = resolve_from_listings(s, folder, entries);
  if (ask.empty()) return;
  std::vector<std::string> paths;
  paths.reserve(ask.size());
  for (size_t i : ask) paths.push_back(join_remote(folder, entries[i].name));
  auto answers = s.resolve_all(paths);
  for (size_t k = 0; k < ask.size(); ++k) {
    FileEntry& e = entries[ask[k]];
    if (answers[k]) {
      e.is_dir = answers[k]->is_dir;
      e.size = e.is_dir ? 0 : answers[k]->size;
    } else {
      // Dangling, outside a chroot or refused: still listed, as the file the link itself is.
      e.is_dir = false;
    }
  }
}

std::optional<FileEntry> listed_entry(RemoteSession& s, const std::string& path) {
  auto [parent, name] = split_remote_path(path);
  if (name.empty()) return std::nullopt;
  auto entries = s.list_unfollowed(parent);
  if (!entries) return std::nullopt;
  for (auto& e : *entries)
    if (e.name == name) return std::move(e);
  return std::nullopt;
}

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

std::string real_folder(RemoteSession& s, const std::string& path) {
  auto r = s.resolve(path);
  if (!r || !r->is_dir || r->real.empty()) return {};
  return normal_remote_path("/", r->real);
}

namespace {

struct DeleteWalk {
  RemoteSession& s;
  bool ftp;
  std::set<uint64_t> walked;          // the server's identities of the folders entered
  std::set<std::string> walked_real;  // and their real paths, where told
};

std::string dir_failure(const DeleteWalk& w, const std::string& path, const std::string& why) {
  return w.ftp ? "Failed to delete dir " + path + ": " + why : "Failed to remove dir: " + why;
}

// Whether the folder entry `e` at `child` is a folder of its own inside the one at `real`
// (empty: not told), by what the server tells of its identity; a link it lists as a folder
// shows as one outside, or one already walked.
bool own_folder(DeleteWalk& w, const FileEntry& e, const std::string& child, const std::string& real,
                std::string& child_real) {
  child_real = real.empty() ? std::string() : join_remote(real, e.name);
  if (e.unique != 0 && w.walked.count(e.unique)) return false;
  if (real.empty()) return true;
  // A PWD that repeats the path it was given tells nothing.
  const std::string told = real_folder(w.s, child);
  if (told.empty() || (told == normal_remote_path("/", child) && told != child_real)) return true;
  return told == child_real && !w.walked_real.count(told);
}

Status delete_folder(DeleteWalk& w, const std::string& path, const std::string& real, int depth) {
  if (depth > kMaxRemoteFolderDepth)
    return err(dir_failure(w, lossy_utf8(path), "the remote folders are nested more than " +
                                                    std::to_string(kMaxRemoteFolderDepth) +
                                                    " levels deep (a folder may contain itself)"));
  if (w.ftp)
    if (auto st = check_remote_path(path); !st) return st;
  auto entries = w.s.list_unfollowed(path);
  // Without knowing which entries are links, deleting what it holds could reach outside it.
  if (entries.is(ErrKind::unverifiable))
    return err(dir_failure(w, path, entries.error() + ", so it is not deleted with what it holds"));
  if (!entries && !w.ftp) return err("Failed to read dir for deletion: " + entries.error());
  // Over FTP a listing that broke off leaves the RMD to fail on what is still in the folder.
  std::vector<FileEntry> items = entries ? std::move(entries).value() : std::vector<FileEntry>{};
  for (const auto& e : items) {
    // A name holding "/" would reach outside this folder.
    if (!is_safe_remote_name(e.name)) {
      log_unsafe_name(path);
      continue;
    }
    std::string child = join_remote(path, e.name);
    if (w.ftp && has_line_break_or_nul(child)) continue;
    std::string child_real;
    if (e.is_dir && !e.is_link && !own_folder(w, e, child, real, child_real)) {
      // Removed as one entry: a link goes, a folder refuses, and nothing it leads to is touched.
      if (auto st = w.s.remove_file(child); !st)
        return err(dir_failure(w, child,
                               "the server lists it as a folder, but it is a link out of the folder being deleted or "
                               "back into it, and removing the link failed: " + st.error()));
      continue;
    }
    if (e.is_dir && !e.is_link) {
      if (e.unique != 0) w.walked.insert(e.unique);
      if (!child_real.empty()) w.walked_real.insert(child_real);
      if (auto st = delete_folder(w, child, child_real, depth + 1); !st) return st;
    } else if (auto st = w.s.remove_file(child); !st) {
      return err(w.ftp ? "Failed to delete file " + child + ": " + st.error() : "Failed to delete file: " + st.error());
    }
  }
  if (auto st = w.s.remove_folder(path); !st) return err(dir_failure(w, path, st.error()));
  return {};
}

}  // namespace

Status delete_recursive(RemoteSession& s, const std::string& path, uint64_t unique) {
  DeleteWalk w{s, s.protocol() != Protocol::Sftp, {}, {}};
  const std::string real = real_folder(s, path);
  if (unique != 0) w.walked.insert(unique);
  if (!real.empty()) w.walked_real.insert(real);
  return delete_folder(w, path, real, 0);
}

Result<std::string> remote_delete(ConnectionWrapper& w, const std::string& path, bool is_dir) {
  std::lock_guard lock(w.mutex);
  if (auto st = check_remote_path(path); !st) return st.err();
  if (auto st = check_item_path(path); !st) return st.err();
  auto s = open_op_session(w.conn);
  if (!s) return s.err();
  // A link to a folder is listed as one; deleting it removes the link, never what it leads to.
  if (is_dir) {
    auto self = listed_entry(**s, path);
    if (!self || !self->is_link) {
      if (auto st = delete_recursive(**s, path, self ? self->unique : 0); !st) return st.err();
      return std::string("Item deleted");
    }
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
