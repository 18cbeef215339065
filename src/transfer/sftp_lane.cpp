/*
 * Turns file operations into raw SFTP requests on the channel behind ch_ and decodes what comes
 * back. A method converts the shown path to the server's bytes, packs length-prefixed fields into
 * a payload, and reads the answer's body through a bounds-checked Reader. A failed call passes its
 * error on, an answer of the wrong shape becomes a network error, and a status other than OK
 * becomes a refusal or, for some missing paths, not_found. Listing is the one operation with state
 * on the server: the handle it opens has to be read until end of file and then closed.
 */
#include "transfer/sftp_lane.hpp"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include "common/utf8.hpp"

namespace lf::transfer {

namespace {

constexpr int kOpenDir = 11, kReadDir = 12, kRemove = 13, kMkdir = 14, kRmdir = 15, kRealPath = 16, kStat = 17,
              kRename = 18, kClose = 4, kExtended = 200;
constexpr int kStatus = 101, kHandle = 102, kName = 104, kAttrs = 105;
constexpr uint32_t kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4, kAttrTimes = 0x8,
                   kAttrExtended = 0x80000000;
constexpr uint32_t kTypeMask = 0170000, kTypeDir = 0040000;

// Most significant byte first, as the wire wants it: 258 goes out as 00 00 01 02.
void put_u32(std::string& b, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) b.push_back(static_cast<char>((v >> sh) & 0xFF));
}
void put_str(std::string& b, std::string_view s) {
  put_u32(b, static_cast<uint32_t>(s.size()));
  b += s;
}
std::string str_payload(std::string_view s) {
  std::string p;
  put_str(p, s);
  return p;
}

// Reads an answer's fields in order; any read past its end marks it bad.
struct Reader {
  // A view, not a copy: the answer must outlive the Reader and whatever str() returned from it.
  std::string_view b;
  size_t at = 0;
  bool bad = false;
  // A failed read returns 0 and does not advance, so a zero means nothing until bad has been
  // checked.
  uint32_t u32() {
    if (at + 4 > b.size()) {
      bad = true;
      return 0;
    }
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    at += 4;
    return v;
  }
  uint64_t u64() {
    // Read in its own statement because the operands of | have no fixed order of evaluation, and
    // the high half comes first.
    const uint64_t hi = u32();
    return (hi << 32) | u32();
  }
  std::string_view str() {
    const uint32_t n = u32();
    // With two bytes left, u32() fails and gives n = 0, which would pass the length test as an
    // empty string; bad catches that.
    if (bad || at + n > b.size()) {
      bad = true;
      return {};
    }
    auto s = b.substr(at, n);
    at += n;
    return s;
  }
};

struct Attrs {
  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t permissions = 0;
  uint32_t mtime = 0;
};
// Fields are present only when flagged, and in this order. Unwanted ones must still be consumed,
// since in a listing the next name starts where these attributes end. Flags of 0x5, for example,
// mean 4 bytes of flags, 8 of size and 4 of permissions.
Attrs read_attrs(Reader& r) {
  Attrs a;
  a.flags = r.u32();
  if (a.flags & kAttrSize) a.size = r.u64();
  if (a.flags & kAttrUidGid) r.u64();
  if (a.flags & kAttrPermissions) a.permissions = r.u32();
  if (a.flags & kAttrTimes) {
    r.u32();
    a.mtime = r.u32();
  }
  // The count comes from the server; stopping on bad keeps a huge one from looping on after the
  // body has run out.
  if (a.flags & kAttrExtended)
    for (uint32_t n = r.u32(); n > 0 && !r.bad; --n) {
      r.str();
      r.str();
    }
  return a;
}
// Permissions 0040755 masked with 0170000 leave 0040000, a folder; 0100644 leaves 0100000, which
// is not. Without the permissions flag the answer is no.
bool is_dir(const Attrs& a) { return (a.flags & kAttrPermissions) && (a.permissions & kTypeMask) == kTypeDir; }

// Check is_status first: a body too short for a code yields 0 here, which would read as
// LIBSSH2_FX_OK.
uint32_t status_of(const SftpWriter::Answer& a) {
  Reader r{a.body};
  return r.u32();
}
bool is_status(const SftpWriter::Answer& a) { return a.type == kStatus && a.body.size() >= 4; }

std::string with_status(std::string_view what, uint32_t code) {
  const char* name = sftp_status_name(code);
  return std::string(what) + " (" + (name ? std::string(name) : "SFTP status " + std::to_string(code)) + ")";
}
Err unexpected() { return err(ErrKind::network, "unexpected SFTP reply"); }

}  // namespace

namespace {
// A request answered by a status: OK, or the server's refusal in libssh2's wording.
Status status_answer(const Result<SftpWriter::Answer>& a, const char* what) {
  if (!a) return a.err();
  if (!is_status(a.value())) return unexpected();
  const uint32_t code = status_of(a.value());
  if (code == LIBSSH2_FX_OK) return {};
  return err(ErrKind::refused, with_status(what, code));
}
}  // namespace

Status SftpLane::status_call(int type, const std::string& payload, const char* what) {
  return status_answer(ch_->call(type, payload), what);
}

// A lost channel, a refusal, a malformed answer and a missing size all come back as nothing; the
// caller cannot tell them apart.
std::optional<uint64_t> SftpLane::size(const std::string& shown_path) {
  auto a = ch_->call(kStat, str_payload(unescape_name_bytes(shown_path)));
  if (!a || a->type != kAttrs) return std::nullopt;
  Reader r{a->body};
  const Attrs at = read_attrs(r);
  if (r.bad || !(at.flags & kAttrSize)) return std::nullopt;
  return at.size;
}

namespace {
std::string mkdir_payload(const std::string& shown_path) {
  std::string p = str_payload(unescape_name_bytes(shown_path));
  // The attributes carry permissions alone, so the flags word is followed by just one field,
  // 0040755.
  put_u32(p, kAttrPermissions);
  put_u32(p, kTypeDir | 0755);
  return p;
}
}  // namespace

Status SftpLane::make_folder(const std::string& shown_path) { return status_call(kMkdir, mkdir_payload(shown_path)); }

std::vector<Status> SftpLane::make_folders(const std::vector<std::string>& shown_paths) {
  std::vector<std::string> payloads;
  for (const auto& p : shown_paths) payloads.push_back(mkdir_payload(p));
  std::vector<Status> out;
  // Each answer is judged by itself, so one refused folder leaves the results of the others
  // intact.
  for (const auto& a : ch_->calls(kMkdir, payloads)) out.push_back(status_answer(a, "SFTP Protocol Error"));
  return out;
}

Result<std::vector<FileEntry>> SftpLane::list(const std::string& shown_path) {
  const std::string path = unescape_name_bytes(shown_path);
  auto opened = ch_->call(kOpenDir, str_payload(path));
  if (!opened) return opened.err();
  if (is_status(*opened)) {
    const uint32_t code = status_of(*opened);
    if (code == LIBSSH2_FX_NO_SUCH_FILE) return err(ErrKind::not_found, lossy_utf8(path) + ": no such folder on this server");
    return err(ErrKind::refused, with_status("Failed opening remote file", code));
  }
  Reader hr{opened->body};
  // Copied out of the answer because every read and the final close send it back.
  const std::string handle(hr.str());
  if (opened->type != kHandle || hr.bad) return unexpected();
  std::vector<FileEntry> items;
  // Holds the first error, if there is one; the entries gather in items and are returned only when
  // this still reads as success.
  Result<std::vector<FileEntry>> out = items;
  while (true) {
    auto a = ch_->call(kReadDir, str_payload(handle));
    if (!a) return a.err();  // the channel is gone, and the handle with it
    if (is_status(*a)) {
      const uint32_t code = status_of(*a);
      // End of file is the normal finish. Another status is kept as the error, but the loop is
      // left rather than the function, so that the handle still gets closed.
      if (code != LIBSSH2_FX_EOF) out = err(ErrKind::refused, with_status("SFTP Protocol Error", code));
      break;
    }
    Reader r{a->body};
    uint32_t n = r.u32();
    if (a->type != kName) {
      out = unexpected();
      break;
    }
    for (; n > 0 && !r.bad; --n) {
      std::string name(r.str());
      r.str();  // the long form, as `ls -l` shows it
      const Attrs at = read_attrs(r);
      // Drops the half-read entry; the check after the loop then fails the whole listing.
      if (r.bad) break;
      if (auto e = sftp_listed_entry(std::move(name), at.flags, at.permissions, at.size, at.mtime))
        items.push_back(std::move(*e));
    }
    if (r.bad) {
      out = err(ErrKind::network, "bad SFTP packet");
      break;
    }
  }
  // Reached after a failed read too. A refused close is ignored, while any other failure is
  // returned ahead of an error already held in out.
  if (auto st = status_call(kClose, str_payload(handle)); !st && !st.is(ErrKind::refused)) return st.err();
  if (!out) return out;
  return items;
}

TransferStatus SftpLane::store(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  return ch_->store(unescape_name_bytes(shown_path), offset, read);
}

TransferStatus SftpLane::retrieve(const std::string&, const OpenedFn&, const WriteFn&) {
  // Fails at the open step without calling either callback.
  return TransferError{TransferStep::open, err(ErrKind::other, "downloads go over the connection's own session")};
}

Status SftpLane::rename(const std::string& shown_from, const std::string& shown_to) {
  const std::string from = unescape_name_bytes(shown_from), to = unescape_name_bytes(shown_to);
  std::string p = str_payload(from);
  put_str(p, to);
  auto a = ch_->call(kRename, p);
  if (!a) return a.err();
  if (!is_status(*a)) return unexpected();
  const uint32_t code = status_of(*a);
  if (code == LIBSSH2_FX_OK) return {};
  // libssh2's wording for the refusal.
  const char* what = code == LIBSSH2_FX_FILE_ALREADY_EXISTS
                         ? "File already exists and SSH_FXP_RENAME_OVERWRITE not specified"
                     : code == LIBSSH2_FX_OP_UNSUPPORTED ? "Operation Not Supported"
                                                         : "SFTP Protocol Error";
  // Kept as the final answer: when the extension is absent or also refused, the caller sees why
  // the plain rename failed. Whatever the status code, the extension is tried if offered.
  Err first = err(ErrKind::refused, with_status(what, code));
  // SFTP version 3 servers refuse an existing target; OpenSSH's extension replaces it.
  if (!ch_->offers("posix-rename@openssh.com")) return first;
  std::string ext = str_payload("posix-rename@openssh.com");
  // The extension takes the same two strings in the same order, so the payload is reused behind
  // its name.
  ext += p;
  if (auto st = status_call(kExtended, ext); st) return {};
  else if (!st.is(ErrKind::refused)) return st;
  return first;
}

Status SftpLane::remove_file(const std::string& shown_path) {
  return status_call(kRemove, str_payload(unescape_name_bytes(shown_path)));
}

Status SftpLane::remove_folder(const std::string& shown_path) {
  return status_call(kRmdir, str_payload(unescape_name_bytes(shown_path)));
}

Result<RemoteSession::Resolved> SftpLane::resolve(const std::string& shown_path, bool where) {
  const std::string path = unescape_name_bytes(shown_path);
  auto a = ch_->call(kStat, str_payload(path));
  if (!a) return a.err();
  if (is_status(*a)) {
    const uint32_t code = status_of(*a);
    if (code == LIBSSH2_FX_NO_SUCH_FILE) return err(ErrKind::not_found, lossy_utf8(path) + ": it leads nowhere");
    return err(ErrKind::refused, with_status("SFTP Protocol Error", code));
  }
  Reader r{a->body};
  const Attrs at = read_attrs(r);
  if (a->type != kAttrs || r.bad) return unexpected();
  Resolved out;
  out.is_dir = is_dir(at);
  // An unreported size becomes 0, the same as an empty file's.
  out.size = (at.flags & kAttrSize) ? at.size : 0;
  if (!where) return out;
  // The server's canonical form of the path resolves its links.
  if (auto real = ch_->call(kRealPath, str_payload(path)); real && real->type == kName) {
    Reader nr{real->body};
    if (nr.u32() >= 1) {
      auto name = nr.str();
      if (!nr.bad) out.real = escape_name_bytes(name);
    }
  } else if (!real) {
    // Only a failed call ends the resolve. If the server merely declines to give the real path,
    // the type and size still go back, with real left unset.
    return real.err();
  }
  return out;
}

}  // namespace lf::transfer
