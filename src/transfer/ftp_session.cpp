#include "transfer/ftp_session.hpp"

#include <unordered_map>
#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer {

namespace {

std::string trim_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<uint64_t> size_from_reply(const FtpReply& r) {
  if (r.code != 213 || r.line.size() < 5) return std::nullopt;
  return parse_unsigned(r.line.substr(4));
}

// Most names need no escape form: they are kept as they are, without a copy.
std::string escape_if_needed(std::string name) {
  if (!is_valid_utf8(name) || name.find("\xEE\xBE") != std::string::npos || name.find("\xEE\xBF") != std::string::npos)
    return escape_name_bytes(name);
  return name;
}

}  // namespace

bool FtpSession::in(const std::string& folder) const {
  // A new control connection starts in the home folder again.
  return !folder_.empty() && folder_ == folder && folder_connection_ == ftp_.connections_opened();
}

void FtpSession::entered(const std::string& folder) {
  folder_ = folder;
  folder_connection_ = ftp_.connections_opened();
}

Status FtpSession::enter(const std::string& folder) {
  if (in(folder)) return {};
  folder_.clear();
  auto cwd = ftp_.command("CWD " + folder);
  if (!cwd) return err(ErrKind::network, cwd.error());
  if (!cwd->ok()) {
    // A folder whose making the server refused is missing for that reason, not for the CWD's.
    for (auto at = folder.size(); at != std::string::npos && at > 0; at = folder.rfind('/', at - 1))
      if (auto it = refused_folders_.find(folder.substr(0, at)); it != refused_folders_.end())
        return err(ErrKind::path_rejected, it->second);
    return err(ErrKind::path_rejected, cwd->line);
  }
  entered(folder);
  return {};
}

std::optional<uint64_t> FtpSession::size(const std::string& shown_path) {
  auto [parent, name] = split_remote_path(unescape_name_bytes(shown_path));
  folder_.clear();
  auto r = ftp_.commands({"TYPE I", "CWD " + parent, "SIZE " + name});
  if (!r || !(*r)[1].ok()) return std::nullopt;
  entered(parent);
  return size_from_reply((*r)[2]);
}

Status FtpSession::make_folder(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  if (auto st = enter(parent); !st) return err(ErrKind::path_rejected, st.error());
  auto mkd = ftp_.command("MKD " + name);
  if (!mkd) return err(ErrKind::network, mkd.error());
  if (!mkd->ok()) {
    refused_folders_[trim_slashes(path)] = mkd->line;
    return err(ErrKind::refused, mkd->line);
  }
  refused_folders_.erase(trim_slashes(path));
  return {};
}

Result<std::vector<FileEntry>> FtpSession::list(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  folder_.clear();
  auto cwd = ftp_.command("CWD " + path);
  if (!cwd) return std::vector<FileEntry>{};
  if (!cwd->ok()) {
    // FTP gives one code for a missing folder and a forbidden one: the parent's listing tells.
    if (listed_in_parent(path))
      return err(ErrKind::refused, shown_path + ": the server refused to open this folder: " + cwd->line);
    return err(ErrKind::not_found, shown_path + ": no such folder on this server");
  }
  entered(path);
  // Read as it arrives: a million entries' text is never held whole.
  ListingReader reader(now_epoch_secs());
  auto got = ftp_.list(path, [&](std::string_view bytes) { reader.feed(bytes); });
  auto listing = reader.finish();
  if (got.is(ErrKind::path_rejected)) return std::vector<FileEntry>{};
  if (!got) return got.err();
  if (listing.too_many)
    return err(ErrKind::too_large, "the listing has more than 1,000,000 entries");
  static_assert(kMaxListingEntries == 1'000'000, "the text above names the bound");
  if (listing.skipped > 0)
    log_line("⚠️ [Lumenfold] Listing of " + shown_path + ": skipped " + std::to_string(listing.skipped) +
             (listing.skipped == 1 ? " line" : " lines") + " of no known form");
  for (auto& e : listing.entries) e.name = escape_if_needed(std::move(e.name));
  return std::move(listing.entries);
}

Result<std::vector<FileEntry>> FtpSession::list_unfollowed(const std::string& shown_path) {
  auto entries = list(shown_path);
  if (!entries || !ftp_.lists_by_mlsd() || entries->empty()) return entries;
  // MLSD may list a link as what it leads to; LIST's long form, read in the folder just
  // listed, marks it and names its target.
  const std::string path = unescape_name_bytes(shown_path);
  const auto refused = [&](const std::string& why) {
    return err(ErrKind::unverifiable,
               shown_path + ": the server does not show which entries are links (" + why + ")");
  };
  if (!in(path)) return refused("the folder could not be entered again");
  ListingReader reader(now_epoch_secs());
  auto got = ftp_.list(path, [&](std::string_view bytes) { reader.feed(bytes); }, true);
  if (!got) {
    folder_.clear();
    return refused(got.error());
  }
  auto marks = reader.finish();
  std::unordered_map<std::string, FileEntry*> by_name;
  for (auto& m : marks.entries) {
    m.name = escape_if_needed(std::move(m.name));
    by_name.emplace(m.name, &m);
  }
  size_t matched = 0;
  for (auto& e : *entries) {
    auto it = by_name.find(e.name);
    if (it == by_name.end()) continue;
    ++matched;
    FileEntry& m = *it->second;
    m.name.clear();  // seen in both
    if (!m.is_link) continue;
    e.is_link = true;
    if (e.link_target.empty()) e.link_target = m.link_target;
  }
  // A long form that names none of the entries tells nothing of their links.
  if (matched == 0) return refused("its LIST names none of the entries of its MLSD");
  // A link MLSD leaves out (one it cannot follow) is still in the folder.
  for (auto& m : marks.entries)
    if (!m.name.empty() && m.is_link) {
      m.is_dir = false;
      entries->push_back(std::move(m));
    }
  return entries;
}

bool FtpSession::listed_in_parent(const std::string& path) {
  const std::string folder = trim_slashes(path);
  if (folder == "/" || folder.empty()) return false;
  auto [parent, name] = split_remote_path(folder);
  auto cwd = ftp_.command("CWD " + parent);
  if (!cwd || !cwd->ok()) return false;
  entered(parent);
  ListingReader reader(now_epoch_secs());
  if (!ftp_.list(parent, [&](std::string_view bytes) { reader.feed(bytes); })) return false;
  auto listing = reader.finish();
  for (const auto& e : listing.entries)
    if (e.is_dir && e.name == name) return true;
  return false;
}

// proftpd's HiddenStores writes an upload as ".in.NAME." and renames it when complete; one
// left by a server that died mid-upload makes every later STOR of NAME fail with 550.
bool FtpSession::removed_hidden_store(const std::string& path) {
  auto [parent, name] = split_remote_path(path);
  const std::string hidden = join_remote(parent, ".in." + name + ".");
  auto r = ftp_.commands({"TYPE I", "SIZE " + hidden});
  if (!r || !size_from_reply((*r)[1])) return false;
  auto dele = ftp_.command("DELE " + hidden);
  if (!dele || !dele->ok()) return false;
  log_line("🧹 [Lumenfold] Removed " + escape_name_bytes(hidden) +
           ", the server's hidden part of an earlier upload that never finished");
  return true;
}

TransferStatus FtpSession::store(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  bool read_any = false;
  auto counted = [&](char* buf, size_t len) {
    read_any = true;
    return read(buf, len);
  };
  auto first = store_once(shown_path, offset, counted);
  if (!first || offset > 0 || first->step != TransferStep::remote || first->err.kind != ErrKind::refused) return first;
  if (!removed_hidden_store(unescape_name_bytes(shown_path))) return first;
  // Only a reader not yet read from can be sent again here; otherwise the caller's next
  // attempt sends the file whole.
  if (!read_any) return store_once(shown_path, 0, read);
  return TransferError{TransferStep::remote,
                       Err{first->err.text + " (removed the server's leftover hidden file; sending again)",
                           ErrKind::network}};
}

TransferStatus FtpSession::store_once(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  std::string path = unescape_name_bytes(shown_path);
  if (auto st = enter(split_remote_path(path).parent); !st) return TransferError{TransferStep::open, st.err()};
  bool local_failed = false;
  uint64_t sent = 0;
  auto st = ftp_.store(
      path,
      [&](char* buf, size_t len) {
        auto n = read(buf, len);
        local_failed = !n;
        if (n) sent += *n;
        return n;
      },
      false, offset);
  if (st && ftp_.tls13_allowed() && !ftp_.data_end_seen()) {
    // libcurl before 8.10 can lose the end of a TLS 1.3 upload while the server answers 226:
    // unless the server was seen to stop reading on its own, a file is done only when the
    // server holds all of it.
    auto r = ftp_.commands({"TYPE I", "SIZE " + path});
    auto held = r ? size_from_reply((*r)[1]) : std::nullopt;
    if (held && *held != offset + sent) {
      folder_.clear();
      return TransferError{TransferStep::remote,
                           err(ErrKind::network, "the server holds " + std::to_string(*held) + " of the " +
                                                     std::to_string(offset + sent) + " bytes sent")};
    }
  }
  if (st) return std::nullopt;
  folder_.clear();  // libcurl may have logged in again, back in the home folder
  if (local_failed) return TransferError{TransferStep::local, st.err()};
  if (st.is(ErrKind::resume_refused)) return TransferError{TransferStep::remote, st.err()};
  if (ftp_.data_connection_failed())
    return TransferError{TransferStep::remote, Err{st.error(), ErrKind::data_connection}};
  int code = ftp_.last_reply_code();
  return TransferError{TransferStep::remote,
                       Err{st.error(), code >= 500 && code < 600 ? ErrKind::refused : ErrKind::network}};
}

TransferStatus FtpSession::retrieve(const std::string& shown_path, const OpenedFn& opened, const WriteFn& write) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  if (auto st = enter(parent); !st) return TransferError{TransferStep::open, st.err()};
  uint64_t total = 0;
  if (auto r = ftp_.commands({"TYPE I", "SIZE " + name}); r) total = size_from_reply((*r)[1]).value_or(0);
  if (auto st = opened(total); !st) return TransferError{TransferStep::local, st.err()};
  bool local_failed = false;
  auto st = ftp_.retrieve(path, [&](const char* data, size_t len) {
    auto w = write(data, len);
    local_failed = !w;
    return w;
  });
  if (st) return std::nullopt;
  folder_.clear();
  if (local_failed) return TransferError{TransferStep::local, st.err()};
  return TransferError{TransferStep::remote, Err{st.error(), ErrKind::network}};
}

Status FtpSession::rename(const std::string& from, const std::string& to) {
  auto r = ftp_.commands({"RNFR " + unescape_name_bytes(from), "RNTO " + unescape_name_bytes(to)});
  if (!r) return err(ErrKind::network, r.error());
  if (!(*r)[0].ok()) return err(ErrKind::refused, (*r)[0].line);
  if (!(*r)[1].ok()) return err(ErrKind::refused, (*r)[1].line);
  return {};
}

Status FtpSession::remove_file(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  // A file of the folder a listing entered is named by its whole path; otherwise the folder
  // is entered first (the check that it is there) and the name alone is sent.
  std::string target = path;
  if (!in(parent)) {
    if (auto st = enter(parent); !st) return err(ErrKind::path_rejected, st.error());
    target = name;
  }
  auto dele = ftp_.command("DELE " + target);
  if (!dele) return err(ErrKind::network, dele.error());
  if (!dele->ok()) return err(ErrKind::refused, dele->line);
  return {};
}

Result<RemoteSession::Resolved> FtpSession::resolve(const std::string& shown_path, bool) {
  std::string path = unescape_name_bytes(shown_path);
  folder_.clear();
  // A folder: entered, and PWD names where the server put us (links resolved).
  auto r = ftp_.commands({"CWD " + path, "PWD"});
  if (!r) return err(ErrKind::network, r.error());
  if ((*r)[0].ok()) {
    Resolved out;
    out.is_dir = true;
    const std::string& pwd = (*r)[1].line;
    const size_t open = pwd.find('"'), close = pwd.rfind('"');
    if ((*r)[1].code == 257 && open != std::string::npos && close > open) {
      // a quote inside the name is doubled
      for (size_t i = open + 1; i < close; ++i) {
        out.real += pwd[i];
        if (pwd[i] == '"' && i + 1 < close && pwd[i + 1] == '"') ++i;
      }
      out.real = escape_name_bytes(out.real);
    }
    return out;
  }
  if (auto size = this->size(shown_path)) return Resolved{false, *size, {}};
  return err(ErrKind::not_found, lossy_utf8(path) + ": it leads nowhere");
}

Status FtpSession::remove_folder(const std::string& path) {
  auto rmd = ftp_.command("RMD " + unescape_name_bytes(path));
  if (!rmd) return err(ErrKind::network, rmd.error());
  if (!rmd->ok()) return err(ErrKind::refused, rmd->line);
  return {};
}

std::unique_ptr<RemoteSession> FtpSession::open_lane() { return lane_opener()(); }

std::function<std::unique_ptr<RemoteSession>()> FtpSession::lane_opener() {
  return [ep = ftp_.endpoint(), protocol = protocol_]() -> std::unique_ptr<RemoteSession> {
    auto r = FtpClient::connect(ep, kLaneLoginBound);
    if (auto* e = std::get_if<FtpClient::ConnectError>(&r)) {
      log_line("ℹ️ [Lumenfold] No further session to the server: " + e->text);
      return nullptr;
    }
    return std::make_unique<FtpSession>(std::move(std::get<std::unique_ptr<FtpClient>>(r)), protocol);
  };
}

}  // namespace lf::transfer
