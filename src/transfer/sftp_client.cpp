#include "transfer/sftp_client.hpp"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/utf8.hpp"
#include "transfer/progress.hpp"
#include "transfer/sftp_writer.hpp"

namespace lf::transfer {

Result<std::unique_ptr<SftpSession>> SftpSession::open(SshSession& ssh) {
  // While lanes share a channel, a session goes over it too: libssh2 is the pump's alone.
  if (auto shared = ssh.shared_channel(); shared && !shared->broken()) {
    std::unique_ptr<SftpSession> s(new SftpSession(ssh, nullptr));
    s->writer_ = shared;
    s->shared_ = std::make_unique<SftpLane>(std::move(shared));
    return s;
  }
  LIBSSH2_SFTP* sftp = ssh.sftp();
  if (!sftp) return err(ErrKind::network, ssh.last_error());
  return std::unique_ptr<SftpSession>(new SftpSession(ssh, sftp));
}

// A channel an operation lost is ended, so that the next operation starts a fresh one.
SftpSession::~SftpSession() {
  if (lost_ && !shared_) ssh_.end_sftp();
}

namespace {

const char* sftp_status_text(unsigned long code) { return sftp_status_name(code); }

}  // namespace

Err SftpSession::last_error() {
  // A Stop that cut a wait short is the user's, not the server's.
  if (ssh_.cut() == SshSession::Cut::stopped) return err(ErrKind::cancelled, kCancelledText);
  std::string text = ssh_.last_error();
  char* msg = nullptr;
  int code = libssh2_session_last_error(ssh_.raw(), &msg, nullptr, 0);
  // A status the server answered is its refusal; anything else is a lost session.
  if (code != LIBSSH2_ERROR_SFTP_PROTOCOL) {
    lost_ = true;
    return err(ErrKind::network, text);
  }
  unsigned long st = libssh2_sftp_last_error(sftp_);
  const char* name = sftp_status_text(st);
  text += " (" + (name ? std::string(name) : "SFTP status " + std::to_string(st)) + ")";
  return err(ErrKind::refused, text);
}

namespace {

void put_u32(std::string& b, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) b.push_back(static_cast<char>((v >> sh) & 0xFF));
}
void put_str(std::string& b, const std::string& s) {
  put_u32(b, static_cast<uint32_t>(s.size()));
  b += s;
}
uint32_t get_u32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

struct RawChannel {
  SshSession& ssh;
  LIBSSH2_CHANNEL* ch = nullptr;
  ~RawChannel() { ssh.end_channel(ch); }
};

Status write_all(LIBSSH2_CHANNEL* ch, const std::string& b, SshSession& ssh) {
  size_t off = 0;
  while (off < b.size()) {
    ssize_t n = ssh.drive([&] { return libssh2_channel_write(ch, b.data() + off, b.size() - off); });
    if (n < 0) return err(ssh.last_error());
    // Nothing taken: the channel's window is full until the server opens it again.
    if (n == 0 && !ssh.wait_readable()) return err(ssh.last_error());
    off += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> read_exact(LIBSSH2_CHANNEL* ch, size_t len, SshSession& ssh) {
  std::string out(len, '\0');
  size_t off = 0;
  while (off < len) {
    ssize_t n = ssh.drive([&] { return libssh2_channel_read(ch, out.data() + off, len - off); });
    if (n < 0) return err(ssh.last_error());
    if (n == 0) return err("the SFTP channel closed");
    off += static_cast<size_t>(n);
  }
  return out;
}

// One SFTP packet: its type and payload.
Result<std::pair<int, std::string>> read_packet(LIBSSH2_CHANNEL* ch, SshSession& ssh) {
  auto head = read_exact(ch, 4, ssh);
  if (!head) return err(head.error());
  uint32_t len = get_u32(*head, 0);
  if (len == 0 || len > (1u << 20)) return err("bad SFTP packet");
  auto body = read_exact(ch, len, ssh);
  if (!body) return err(body.error());
  return std::make_pair(static_cast<int>(static_cast<unsigned char>((*body)[0])), body->substr(1));
}

// Renames with OpenSSH's posix-rename extension (replaces an existing target), on a
// channel of its own; for servers that refuse a plain rename onto an existing name.
Status sftp_posix_rename(SshSession& ssh, const std::string& from, const std::string& to) {
  RawChannel raw{ssh};
  raw.ch = ssh.drive([&] { return libssh2_channel_open_session(ssh.raw()); });
  if (!raw.ch) return err(ssh.last_error());
  if (ssh.drive([&] { return libssh2_channel_subsystem(raw.ch, "sftp"); }) != 0) return err(ssh.last_error());
  std::string init;
  init.push_back(1);  // SSH_FXP_INIT
  put_u32(init, 3);
  std::string pkt;
  put_u32(pkt, static_cast<uint32_t>(init.size()));
  if (auto st = write_all(raw.ch, pkt + init, ssh); !st) return st;
  auto version = read_packet(raw.ch, ssh);
  if (!version) return err(version.error());
  if (version->first != 2) return err("unexpected SFTP reply");
  const std::string& v = version->second;
  bool offered = false;
  for (size_t at = 4; at + 4 <= v.size();) {
    uint32_t nl = get_u32(v, at);
    std::string name = v.substr(at + 4, nl);
    at += 4 + nl;
    uint32_t dl = get_u32(v, at);
    at += 4 + dl;
    if (name == "posix-rename@openssh.com") offered = true;
  }
  if (!offered) return err("the server offers no posix-rename");
  std::string req;
  req.push_back(static_cast<char>(200));  // SSH_FXP_EXTENDED
  put_u32(req, 1);
  put_str(req, "posix-rename@openssh.com");
  put_str(req, from);
  put_str(req, to);
  pkt.clear();
  put_u32(pkt, static_cast<uint32_t>(req.size()));
  if (auto st = write_all(raw.ch, pkt + req, ssh); !st) return st;
  auto status = read_packet(raw.ch, ssh);
  if (!status) return err(status.error());
  if (status->first != 101) return err("unexpected SFTP reply");  // SSH_FXP_STATUS
  uint32_t code = get_u32(status->second, 4);
  if (code == 0) return {};
  uint32_t ml = get_u32(status->second, 8);
  std::string msg = status->second.substr(std::min<size_t>(12, status->second.size()), ml);
  const char* name = sftp_status_text(code);
  return err(msg.empty() ? (name ? name : "SFTP status " + std::to_string(code)) : msg);
}

}  // namespace

namespace {

// Reads into the window go in slices, so cancel and the speed limit act within a fraction of it.
constexpr size_t kReadSlice = 256 << 10;
constexpr size_t kRetrieveChunk = 1 << 20;
// libssh2 cuts what it is handed into SFTP writes of this much data, each framed by at most
// this much more (length, type, id, a handle of up to 256 bytes, offset, count).
constexpr size_t kWriteChunk = 30'000;
constexpr size_t kWriteFrame = 25 + 256;

// How much new data the channel's remote window `room` takes whole, frames included.
size_t data_fitting(size_t room) {
  const size_t whole = room / (kWriteChunk + kWriteFrame);
  const size_t rest = room % (kWriteChunk + kWriteFrame);
  return whole * kWriteChunk + (rest > kWriteFrame ? rest - kWriteFrame : 0);
}

constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeDir = 0040000;

bool attrs_say_dir(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (a.permissions & kTypeMask) == kTypeDir;
}

unsigned len_of(const std::string& s) { return static_cast<unsigned>(s.size()); }

// STATs outstanding at once when many paths are resolved together, and the largest answer.
constexpr size_t kStatsInFlight = 32;
constexpr uint32_t kMaxStatAnswer = 256 * 1024;
unsigned len_of_buf(const std::vector<char>& b) { return static_cast<unsigned>(b.size()); }

}  // namespace

std::optional<uint64_t> SftpSession::size(const std::string& shown_path) {
  if (shared_) return shared_->size(shown_path);
  const std::string path = unescape_name_bytes(shown_path);
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (ssh_.drive([&] { return libssh2_sftp_stat_ex(sftp_, path.data(), len_of(path), LIBSSH2_SFTP_STAT, &a); }) != 0) {
    last_error();  // marks a lost channel
    return std::nullopt;
  }
  if (!(a.flags & LIBSSH2_SFTP_ATTR_SIZE)) return std::nullopt;
  return a.filesize;
}

Status SftpSession::make_folder(const std::string& shown_path) {
  if (shared_) return shared_->make_folder(shown_path);
  const std::string path = unescape_name_bytes(shown_path);
  if (ssh_.drive([&] { return libssh2_sftp_mkdir_ex(sftp_, path.data(), len_of(path), 0755); }) != 0)
    return last_error();
  return {};
}

std::vector<Status> SftpSession::make_folders(const std::vector<std::string>& shown_paths) {
  if (shared_) return shared_->make_folders(shown_paths);
  // Over the pipelined channel where the server opens one: all in flight at once.
  if (shown_paths.size() > 1)
    if (auto w = writer(); w && *w) return SftpLane(writer_).make_folders(shown_paths);
  return RemoteSession::make_folders(shown_paths);
}

Result<std::vector<FileEntry>> SftpSession::list(const std::string& shown_path) {
  if (shared_) return shared_->list(shown_path);
  const std::string path = unescape_name_bytes(shown_path);
  LIBSSH2_SFTP_HANDLE* dir =
      ssh_.drive([&] { return libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), 0, 0, LIBSSH2_SFTP_OPENDIR); });
  if (!dir) {
    Err e = last_error();
    if (e.kind == ErrKind::refused && libssh2_sftp_last_error(sftp_) == LIBSSH2_FX_NO_SUCH_FILE)
      return err(ErrKind::not_found, lossy_utf8(path) + ": no such folder on this server");
    return e;
  }
  auto close_dir = [&] { ssh_.drive([&] { return libssh2_sftp_closedir(dir); }); };
  std::vector<FileEntry> items;
  std::vector<char> name(4096);
  while (true) {
    LIBSSH2_SFTP_ATTRIBUTES a{};
    int n = ssh_.drive([&] { return libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &a); });
    if (n == 0) break;
    if (n < 0) {
      Err e = last_error();
      close_dir();
      return e;
    }
    // libssh2's attribute flags are the wire's.
    if (auto e = sftp_listed_entry(std::string(name.data(), static_cast<size_t>(n)), a.flags, a.permissions,
                                   a.filesize, a.mtime))
      items.push_back(std::move(*e));
  }
  close_dir();
  return items;
}

Result<RemoteSession::Resolved> SftpSession::resolve(const std::string& shown_path, bool where) {
  if (shared_) return shared_->resolve(shown_path, where);
  const std::string path = unescape_name_bytes(shown_path);
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (ssh_.drive([&] { return libssh2_sftp_stat_ex(sftp_, path.data(), len_of(path), LIBSSH2_SFTP_STAT, &a); }) != 0) {
    Err e = last_error();
    if (e.kind == ErrKind::refused && libssh2_sftp_last_error(sftp_) == LIBSSH2_FX_NO_SUCH_FILE)
      return err(ErrKind::not_found, lossy_utf8(path) + ": it leads nowhere");
    return e;
  }
  Resolved r;
  r.is_dir = attrs_say_dir(a);
  r.size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
  if (!where) return r;
  // The server's canonical form of the path resolves its links.
  std::vector<char> real(4096);
  const int n = ssh_.drive([&] {
    return libssh2_sftp_symlink_ex(sftp_, path.data(), len_of(path), real.data(), len_of_buf(real),
                                   LIBSSH2_SFTP_REALPATH);
  });
  if (n > 0) r.real = escape_name_bytes(std::string_view(real.data(), static_cast<size_t>(n)));
  return r;
}

namespace {

// SFTP version 3 on a channel of its own, for many STATs in flight at once (libssh2 keeps one
// request of a kind outstanding on a channel). Every call waits through the connection's own
// bounded waits; at most kStatsInFlight requests are outstanding, so the answers never fill a
// window while the requests wait for one.
class StatPipe {
 public:
  explicit StatPipe(SshSession& ssh) : ssh_(ssh) {}
  ~StatPipe() {
    if (ch_) ssh_.end_channel(ch_);
  }
  StatPipe(const StatPipe&) = delete;
  StatPipe& operator=(const StatPipe&) = delete;

  bool open() {
    ch_ = ssh_.drive([&] { return libssh2_channel_open_session(ssh_.raw()); });
    if (!ch_ || ssh_.drive([&] { return libssh2_channel_subsystem(ch_, "sftp"); }) != 0) return false;
    std::string init;
    put32(init, 5);
    init += '\x01';  // SSH_FXP_INIT
    put32(init, 3);
    std::string reply;
    return send(init) && read(reply) && !reply.empty() && reply[0] == '\x02';  // SSH_FXP_VERSION
  }
  bool stat(uint32_t id, const std::string& path) {
    std::string p;
    put32(p, static_cast<uint32_t>(9 + path.size()));
    p += '\x11';  // SSH_FXP_STAT
    put32(p, id);
    put32(p, static_cast<uint32_t>(path.size()));
    p += path;
    return send(p);
  }
  // One answer: its id and either the attributes' size and permissions or a status code.
  struct Answer {
    uint32_t id = 0;
    bool attrs = false;
    uint32_t status = 0;
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t permissions = 0;
  };
  bool answer(Answer& a) {
    std::string b;
    if (!read(b) || b.size() < 5) return false;
    size_t at = 1;
    a = {};
    a.id = get32(b, at);
    if (b[0] == '\x65') {  // SSH_FXP_STATUS
      if (b.size() < at + 4) return false;
      a.status = get32(b, at);
      return true;
    }
    if (b[0] != '\x69' || b.size() < at + 4) return false;  // SSH_FXP_ATTRS
    a.attrs = true;
    a.flags = get32(b, at);
    if (a.flags & LIBSSH2_SFTP_ATTR_SIZE) {
      if (b.size() < at + 8) return false;
      a.size = uint64_t{get32(b, at)} << 32;
      a.size |= get32(b, at);
    }
    if (a.flags & LIBSSH2_SFTP_ATTR_UIDGID) at += 8;
    if (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
      if (b.size() < at + 4) return false;
      a.permissions = get32(b, at);
    }
    return true;
  }

 private:
  static void put32(std::string& s, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xff);
  }
  static uint32_t get32(const std::string& s, size_t& at) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < s.size(); ++i) v = (v << 8) | static_cast<unsigned char>(s[at++]);
    return v;
  }
  bool send(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ssh_.drive([&] { return libssh2_channel_write(ch_, data.data() + done, data.size() - done); });
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool read_exact(char* into, size_t len) {
    for (size_t done = 0; done < len;) {
      const ssize_t n = ssh_.drive([&] { return libssh2_channel_read(ch_, into + done, len - done); });
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool read(std::string& packet) {
    char len[4];
    if (!read_exact(len, 4)) return false;
    size_t at = 0;
    const uint32_t n = get32(std::string(len, 4), at);
    if (n == 0 || n > kMaxStatAnswer) return false;
    packet.resize(n);
    return read_exact(packet.data(), n);
  }

  SshSession& ssh_;
  LIBSSH2_CHANNEL* ch_ = nullptr;
};

}  // namespace

std::vector<Result<RemoteSession::Resolved>> SftpSession::resolve_all(const std::vector<std::string>& paths) {
  if (shared_) return RemoteSession::resolve_all(paths);
  // A few paths are not worth a channel's opening.
  if (paths.size() < kStatsInFlight) return RemoteSession::resolve_all(paths);
  std::vector<Result<Resolved>> out(paths.size(), Result<Resolved>(err(ErrKind::network, "not asked")));
  std::vector<bool> answered(paths.size(), false);
  {
    StatPipe pipe(ssh_);
    if (pipe.open()) {
      size_t sent = 0, got = 0;
      bool ok = true;
      while (ok && got < paths.size()) {
        while (ok && sent < paths.size() && sent - got < kStatsInFlight) {
          ok = pipe.stat(static_cast<uint32_t>(sent), unescape_name_bytes(paths[sent]));
          sent += ok;
        }
        StatPipe::Answer a;
        if (!ok || !pipe.answer(a) || a.id >= sent || answered[a.id]) break;
        if (a.attrs) {
          Resolved r;
          r.is_dir = (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (a.permissions & kTypeMask) == kTypeDir;
          r.size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.size : 0;
          out[a.id] = r;
        } else {
          out[a.id] = a.status == LIBSSH2_FX_NO_SUCH_FILE
                          ? err(ErrKind::not_found, lossy_utf8(paths[a.id]) + ": it leads nowhere")
                          : err(ErrKind::refused, std::string(sftp_status_text(a.status)));
        }
        answered[a.id] = true;
        ++got;
      }
    }
  }
  // What the pipe could not ask goes one by one over this session's own channel.
  for (size_t i = 0; i < paths.size(); ++i)
    if (!answered[i]) out[i] = resolve(paths[i], false);
  return out;
}

Result<SftpWriter*> SftpSession::writer() {
  if (!writer_ && !writer_refused_) {
    auto w = SftpWriter::open(ssh_);
    if (w) writer_ = std::move(w).value();
    else if (!ssh_.usable()) return w.err();
    else writer_refused_ = true;
  }
  return writer_.get();
}

std::unique_ptr<RemoteSession> SftpSession::open_lane() {
  auto w = writer();
  if (!w || !*w || writer_->broken()) return nullptr;
  if (!shared_) {
    shared_ = std::make_unique<SftpLane>(writer_);
    ssh_.share_channel(writer_);
  }
  return std::make_unique<SftpLane>(writer_);
}

TransferStatus SftpSession::store(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  const std::string path = unescape_name_bytes(shown_path);
  if (shared_) return shared_->store(shown_path, offset, read);
  // Over a channel of its own with pipelined writes where the server opens one; else through
  // libssh2's writes on the session's channel.
  auto w = writer();
  if (!w) return TransferError{TransferStep::open, w.err()};
  if (*w) {
    auto failed = writer_->store(path, offset, read);
    if (failed && writer_->broken()) writer_.reset();
    return failed;
  }
  return store_on_session(path, offset, read);
}

TransferStatus SftpSession::store_on_session(const std::string& path, uint64_t offset, const ReadFn& read) {
  unsigned long flags = offset > 0 ? (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_APPEND)
                                   : (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  auto open_started = std::chrono::steady_clock::now();
  LIBSSH2_SFTP_HANDLE* fh = ssh_.drive(
      [&] { return libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), flags, 0644, LIBSSH2_SFTP_OPENFILE); });
  if (!fh) return TransferError{TransferStep::open, last_error()};
  if (offset > 0) libssh2_sftp_seek64(fh, offset);
  rtt_secs_ = std::min(rtt_secs_, std::chrono::duration<double>(std::chrono::steady_clock::now() - open_started).count());
  size_t window = sftp_store_window(rtt_secs_);
  LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(sftp_);
  // libssh2 keeps in flight the part of one write call's buffer not yet acknowledged and
  // answers as soon as the first of it is; the rest must be handed again at the start of
  // the next call. Topping the buffer up behind that part keeps the pipeline full across
  // chunks instead of draining it at the end of each.
  if (!buf_) buf_.reset(new char[sftp_store_window(1e9)]);
  char* buf = buf_.get();
  size_t begin = 0, end = 0;
  size_t in_flight = 0;  // bytes from `begin` handed to libssh2 and not yet acknowledged
  bool eof = false;
  TransferStatus failure;
  while (!failure) {
    if (!eof && end - begin < window / 2) {
      if (begin > 0) {
        std::memmove(buf, buf + begin, end - begin);
        end -= begin;
        begin = 0;
      }
      while (!eof && end < window) {
        auto n = read(buf + end, std::min(kReadSlice, window - end));
        if (!n) {
          failure = TransferError{TransferStep::local, n.err()};
          break;
        }
        if (*n == 0) eof = true;
        end += *n;
      }
      if (failure) break;
    }
    if (begin == end) break;
    // New writes only as far as the server's window takes them whole: a write cut at the
    // window's edge waits for the server to open it, and a small window (dropbear's 24 KiB)
    // would otherwise hold most of what was handed. With nothing in flight, one write goes
    // whatever the window, so that libssh2 reads the server's next window adjustment.
    size_t fits = data_fitting(libssh2_channel_window_write(channel));
    if (in_flight == 0 && fits == 0) fits = std::min(end - begin, kWriteChunk);
    const size_t hand = std::min(end - begin, in_flight + fits);
    ssize_t w = ssh_.drive([&] { return libssh2_sftp_write(fh, buf + begin, hand); });
    if (w < 0) {
      failure = TransferError{TransferStep::remote, last_error()};
      break;
    }
    in_flight = hand - static_cast<size_t>(w);
    begin += static_cast<size_t>(w);
    // Nothing acknowledged yet: a write is still partly unsent, and the window is full until
    // the server opens it again; libssh2 goes on with it on the next call.
    if (w == 0 && !ssh_.wait_readable()) failure = TransferError{TransferStep::remote, last_error()};
  }
  if (ssh_.drive([&] { return libssh2_sftp_close_handle(fh); }) != 0 && !failure)
    failure = TransferError{TransferStep::remote, last_error()};
  return failure;
}

TransferStatus SftpSession::retrieve(const std::string& shown_path, const OpenedFn& opened, const WriteFn& write) {
  if (shared_) return shared_->retrieve(shown_path, opened, write);
  const std::string path = unescape_name_bytes(shown_path);
  LIBSSH2_SFTP_HANDLE* fh = ssh_.drive([&] {
    return libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
  });
  if (!fh) return TransferError{TransferStep::open, last_error()};
  LIBSSH2_SFTP_ATTRIBUTES a{};
  uint64_t total =
      ssh_.drive([&] { return libssh2_sftp_fstat_ex(fh, &a, 0); }) == 0 && (a.flags & LIBSSH2_SFTP_ATTR_SIZE)
          ? a.filesize
          : 0;
  TransferStatus failure;
  if (auto st = opened(total); !st) failure = TransferError{TransferStep::local, st.err()};
  std::vector<char> chunk(failure ? 0 : kRetrieveChunk);
  while (!failure) {
    ssize_t n = ssh_.drive([&] { return libssh2_sftp_read(fh, chunk.data(), chunk.size()); });
    if (n < 0) {
      failure = TransferError{TransferStep::remote, last_error()};
      break;
    }
    if (n == 0) break;
    if (auto st = write(chunk.data(), static_cast<size_t>(n)); !st) failure = TransferError{TransferStep::local, st.err()};
  }
  ssh_.drive([&] { return libssh2_sftp_close_handle(fh); });
  return failure;
}

Status SftpSession::rename(const std::string& shown_from, const std::string& shown_to) {
  if (shared_) return shared_->rename(shown_from, shown_to);
  const std::string from = unescape_name_bytes(shown_from), to = unescape_name_bytes(shown_to);
  int rc = ssh_.drive([&] {
    return libssh2_sftp_rename_ex(sftp_, from.data(), len_of(from), to.data(), len_of(to),
                                  LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                      LIBSSH2_SFTP_RENAME_NATIVE);
  });
  if (rc == 0) return {};
  Err first = last_error();
  if (first.kind != ErrKind::refused) return first;
  // SFTP version 3 servers ignore the overwrite flag and refuse an existing target.
  if (sftp_posix_rename(ssh_, from, to)) return {};
  return first;
}

Status SftpSession::remove_file(const std::string& shown_path) {
  if (shared_) return shared_->remove_file(shown_path);
  const std::string path = unescape_name_bytes(shown_path);
  if (ssh_.drive([&] { return libssh2_sftp_unlink_ex(sftp_, path.data(), len_of(path)); }) != 0) return last_error();
  return {};
}

Status SftpSession::remove_folder(const std::string& shown_path) {
  if (shared_) return shared_->remove_folder(shown_path);
  const std::string path = unescape_name_bytes(shown_path);
  if (ssh_.drive([&] { return libssh2_sftp_rmdir_ex(sftp_, path.data(), len_of(path)); }) != 0) return last_error();
  return {};
}

}  // namespace lf::transfer
