#include "transfer/sftp_writer.hpp"

#include <libssh2.h>
#include <libssh2_sftp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/utf8.hpp"
#include "transfer/progress.hpp"

namespace lf::transfer {

namespace {

constexpr int kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kWrite = 6, kStatus = 101, kHandle = 102;
constexpr uint32_t kFlagWrite = 0x02, kFlagAppend = 0x04, kFlagCreate = 0x08, kFlagTruncate = 0x10;
constexpr uint32_t kAttrPermissions = 0x04;
constexpr uint32_t kRegularFile = 0100000;
// One write fills one channel packet of libssh2's (32,700 bytes at most) with its header:
// a write of 32 KiB of data would cost a second, tiny packet every time.
constexpr size_t kChannelPacket = 32'700;
constexpr size_t kWriteHeader = 4 + 1 + 4 + 4 + 8 + 4;  // length, type, id, handle length, offset, data length
// How much of the local file is read at once, and how much of the sent stream is kept
// before it is dropped from the front.
constexpr size_t kStage = 256 << 10;
// The largest answer read: a status, a handle or a listing's slice is far smaller.
constexpr uint32_t kMaxAnswer = 256 << 10;
// Loopback runs fastest with about 1 MiB outstanding per file (libssh2's work per call grows
// with what is outstanding); a distant server needs several MiB to cover its round trip.
constexpr size_t kMinWindow = 1 << 20;
constexpr size_t kMaxWindow = 8 << 20;
constexpr double kWindowRate = 256.0 * (1 << 20);

void put_u32(std::string& b, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) b.push_back(static_cast<char>((v >> sh) & 0xFF));
}
void put_u64(std::string& b, uint64_t v) {
  put_u32(b, static_cast<uint32_t>(v >> 32));
  put_u32(b, static_cast<uint32_t>(v));
}
void put_str(std::string& b, std::string_view s) {
  put_u32(b, static_cast<uint32_t>(s.size()));
  b += s;
}
uint32_t get_u32(std::string_view b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}
void set_u32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}

// libssh2's texts for the failures it reports itself, followed by the server's status.
std::string status_text(std::string_view what, const std::string& body) {
  const uint32_t code = get_u32(body, 0);
  const char* name = sftp_status_name(code);
  return std::string(what) + " (" + (name ? std::string(name) : "SFTP status " + std::to_string(code)) + ")";
}

Err unexpected() { return err(ErrKind::network, "unexpected SFTP reply"); }

}  // namespace

const char* sftp_status_name(unsigned long code) {
  switch (code) {
    case LIBSSH2_FX_EOF: return "end of file";
    case LIBSSH2_FX_NO_SUCH_FILE: return "no such file";
    case LIBSSH2_FX_PERMISSION_DENIED: return "permission denied";
    case LIBSSH2_FX_FAILURE: return "failure";
    case LIBSSH2_FX_BAD_MESSAGE: return "bad message";
    case LIBSSH2_FX_NO_CONNECTION: return "no connection";
    case LIBSSH2_FX_CONNECTION_LOST: return "connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "operation unsupported";
    case LIBSSH2_FX_NO_SUCH_PATH: return "no such path";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return "file already exists";
    case LIBSSH2_FX_WRITE_PROTECT: return "write protected";
    case LIBSSH2_FX_NO_MEDIA: return "no media";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return "no space on file system";
    case LIBSSH2_FX_QUOTA_EXCEEDED: return "quota exceeded";
    case LIBSSH2_FX_DIR_NOT_EMPTY: return "directory not empty";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "not a directory";
    case LIBSSH2_FX_INVALID_FILENAME: return "invalid file name";
    case LIBSSH2_FX_LINK_LOOP: return "link loop";
    default: return nullptr;
  }
}

size_t sftp_store_window(double rtt_secs) {
  return static_cast<size_t>(std::clamp(rtt_secs * kWindowRate, double(kMinWindow), double(kMaxWindow)));
}

Result<std::shared_ptr<SftpWriter>> SftpWriter::open(SshSession& ssh) {
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) return err(ErrKind::network, "no event descriptor for the SFTP channel");
  LIBSSH2_CHANNEL* ch = ssh.drive([&] { return libssh2_channel_open_session(ssh.raw()); });
  if (!ch) {
    ::close(wake);
    return err(ErrKind::network, ssh.last_error());
  }
  std::shared_ptr<SftpWriter> w(new SftpWriter(ssh, ch, wake));
  if (ssh.drive([&] { return libssh2_channel_subsystem(ch, "sftp"); }) != 0) return w->failure();
  std::string init(1, static_cast<char>(kInit));
  put_u32(init, 3);
  std::string framed;
  put_u32(framed, static_cast<uint32_t>(init.size()));
  if (auto st = w->send_now(framed + init); !st) return st.err();
  auto version = w->receive_now();
  if (!version) return version.err();
  if (version->type != kVersion) return unexpected();
  // The version answer carries no id (its first four bytes, read as one, are the version),
  // then the extensions as pairs of name and data.
  const std::string& v = version->body;
  for (size_t at = 0; at + 4 <= v.size();) {
    const uint32_t nl = get_u32(v, at);
    if (at + 4 + nl + 4 > v.size()) break;
    std::string name = v.substr(at + 4, nl);
    at += 4 + nl;
    at += 4 + size_t{get_u32(v, at)};
    w->extensions_.insert(std::move(name));
  }
  unsigned long initial = 0;
  w->window_max_ = std::max<size_t>(libssh2_channel_window_write_ex(ch, &initial), initial);
  return w;
}

SftpWriter::~SftpWriter() {
  // A channel that failed is left to the session's end: the last lane may go on a thread of
  // its own while a new session drives libssh2.
  if (!failed_) ssh_.end_channel(ch_);
  ::close(wake_fd_);
}

Err SftpWriter::failure() const {
  if (ssh_.cut() == SshSession::Cut::stopped) return err(ErrKind::cancelled, kCancelledText);
  return err(ErrKind::network, ssh_.last_error());
}

bool SftpWriter::broken() {
  std::lock_guard lock(m_);
  return failed_.has_value() || !ssh_.usable();
}

Status SftpWriter::send_now(const std::string& packet) {
  size_t off = 0;
  while (off < packet.size()) {
    ssize_t n = ssh_.drive([&] { return libssh2_channel_write(ch_, packet.data() + off, packet.size() - off); });
    if (n < 0) return failure();
    // Nothing taken: the window is full until the server opens it.
    if (n == 0 && !ssh_.wait_readable()) return failure();
    off += static_cast<size_t>(n);
  }
  return {};
}

Result<SftpWriter::Answer> SftpWriter::receive_now() {
  auto idle_from = std::chrono::steady_clock::now();
  uint32_t id = 0;
  Answer a;
  while (true) {
    if (inbox_.size() >= 4 && get_u32(inbox_, 0) > kMaxAnswer) return err(ErrKind::network, "bad SFTP packet");
    if (take(id, a)) return a;
    bool got = false;
    if (auto st = pull(got); !st) return st.err();
    if (got) continue;
    if (!ssh_.wait(idle_from)) return failure();
  }
}

Status SftpWriter::pull(bool& got) {
  got = false;
  char buf[64 << 10];
  while (true) {
    ssize_t n = libssh2_channel_read(ch_, buf, sizeof buf);
    if (n == LIBSSH2_ERROR_EAGAIN) return {};
    if (n < 0) return failure();
    if (n == 0) {
      if (libssh2_channel_eof(ch_)) return err(ErrKind::network, "the SFTP channel closed");
      return {};
    }
    inbox_.append(buf, static_cast<size_t>(n));
    got = true;
  }
}

bool SftpWriter::take(uint32_t& id, Answer& a) {
  if (inbox_.size() < 4) return false;
  const uint32_t len = get_u32(inbox_, 0);
  if (inbox_.size() < 4 + size_t{len}) return false;
  a.type = len > 0 ? static_cast<unsigned char>(inbox_[4]) : 0;
  id = len >= 5 ? get_u32(inbox_, 5) : 0;
  a.body = len >= 5 ? inbox_.substr(9, len - 5) : std::string();
  inbox_.erase(0, 4 + size_t{len});
  return true;
}

std::string SftpWriter::begin_packet(int type) {
  std::string p(4, '\0');
  p.push_back(static_cast<char>(type));
  p.append(4, '\0');
  return p;
}

uint32_t SftpWriter::enqueue(Lock& lk, const std::string& packet) {
  const size_t base = out_.size();
  out_ += packet;
  return commit(lk, base);
}

uint32_t SftpWriter::commit(Lock&, size_t base, FileWrites* file, size_t bytes) {
  const uint32_t id = next_id_++;
  set_u32(out_, base, static_cast<uint32_t>(out_.size() - base - 4));
  set_u32(out_, base + 5, id);
  // Time without an answer counts from the first request after a quiet spell.
  if (pending_.empty()) idle_from_ = std::chrono::steady_clock::now();
  Slot& s = pending_[id];
  s.end = streamed_ + out_.size();
  s.file = file;
  s.bytes = bytes;
  bytes_in_flight_ += bytes;
  if (in_poll_) {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }
  return id;
}

void SftpWriter::dispatch(uint32_t id, Answer&& a) {
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    failed_ = unexpected();
    return;
  }
  Slot& s = it->second;
  bytes_in_flight_ -= s.bytes;
  if (s.file) {
    // A write's answer: its file's count, and its first refusal.
    s.file->unanswered -= s.bytes;
    if (!s.file->failure) {
      if (a.type != kStatus || a.body.size() < 4) s.file->failure = unexpected();
      else if (get_u32(a.body, 0) != LIBSSH2_FX_OK)
        s.file->failure = err(ErrKind::refused, status_text("FXP write failed", a.body));
    }
    pending_.erase(it);
    return;
  }
  if (s.orphan) {
    pending_.erase(it);
    return;
  }
  s.done = true;
  s.type = a.type;
  s.body = std::move(a.body);
}

Status SftpWriter::wait_until(Lock& lk, const std::function<bool()>& done) {
  while (!done()) {
    if (failed_) return *failed_;
    // Someone else pumps, or nothing is asked: the answer, or room, comes from another caller.
    if (pumping_ || pending_.empty()) {
      cv_.wait_for(lk, std::chrono::milliseconds(100));
      continue;
    }
    pumping_ = true;
    Status st;
    while (st && !failed_ && !pending_.empty() && !done()) st = pump_round(lk);
    pumping_ = false;
    if (!st && !failed_) failed_ = st.err();
    cv_.notify_all();
  }
  return {};
}

Status SftpWriter::pump_round(Lock& lk) {
  // A write drains the socket into libssh2's own queue: after one, the channel is read only
  // when that queue holds something for it, which spares a system call a packet.
  bool got = false;
  if (!wrote_ || libssh2_poll_channel_read(ch_, 0))
    if (auto st = pull(got); !st) return st;
  wrote_ = false;
  // A length no answer has: the server is not speaking SFTP.
  if (inbox_.size() >= 4 && get_u32(inbox_, 0) > kMaxAnswer) return err(ErrKind::network, "bad SFTP packet");
  bool moved = false;
  uint32_t id = 0;
  Answer a;
  while (take(id, a)) {
    dispatch(id, std::move(a));
    if (failed_) return *failed_;
    moved = true;
  }
  // A packet takes at most half the server's window, so that with a small window the server
  // checks and stores one while the next is being sealed here: whole-window packets would
  // put both ends' cipher work in turn on every window's round trip. While a wholly sent
  // request waits for its answer, a window opened by less than that (or than what is queued)
  // waits for more: the answer, or the window's opening, comes without another byte from
  // here, and sending the sliver would keep the packets small. Whole requests queue in one
  // stream, and each channel write takes as much of it as the window does, across the
  // requests' edges.
  if (const size_t rest = unsent(); rest > 0) {
    const size_t room = libssh2_channel_window_write(ch_);
    window_max_ = std::max(window_max_, room);
    const size_t half_window = std::max<size_t>(window_max_ / 2, 1);
    const bool answer_due = !pending_.empty() && pending_.begin()->second.end <= streamed_ + out_sent_;
    const bool hold = !in_packet_ && answer_due && room < std::min(rest, half_window);
    if (!hold) {
      ssize_t n = libssh2_channel_write(ch_, out_.data() + out_sent_, std::min(rest, half_window));
      if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) return failure();
      in_packet_ = n == LIBSSH2_ERROR_EAGAIN;
      if (n > 0) {
        out_sent_ += static_cast<size_t>(n);
        wrote_ = true;
        if (out_sent_ == out_.size() || out_sent_ >= kStage) {
          streamed_ += out_sent_;
          out_.erase(0, out_sent_);
          out_sent_ = 0;
        }
        moved = true;
      }
    }
  }
  if (moved || got) {
    idle_from_ = std::chrono::steady_clock::now();
    if (moved) cv_.notify_all();
    return {};
  }
  // Neither room to send nor an answer: wait for the socket as libssh2 asks, or for a request
  // queued meanwhile. Only the one pumping touches libssh2, so the lock can go for the wait.
  in_poll_ = true;
  lk.unlock();
  const bool ok = ssh_.wait(idle_from_, wake_fd_);
  lk.lock();
  in_poll_ = false;
  if (!ok) return failure();
  return {};
}

Result<SftpWriter::Answer> SftpWriter::call(int type, const std::string& payload) {
  return std::move(calls(type, {payload}).front());
}

std::vector<Result<SftpWriter::Answer>> SftpWriter::calls(int type, const std::vector<std::string>& payloads) {
  Lock lk(m_);
  std::vector<Result<Answer>> out;
  if (failed_) {
    out.assign(payloads.size(), *failed_);
    return out;
  }
  std::vector<uint32_t> ids;
  for (const auto& payload : payloads) {
    std::string p = begin_packet(type);
    p += payload;
    ids.push_back(enqueue(lk, p));
  }
  auto st = wait_until(lk, [&] {
    return std::all_of(ids.begin(), ids.end(), [&](uint32_t id) { return pending_.at(id).done; });
  });
  for (uint32_t id : ids) {
    auto node = pending_.extract(id);  // a failed channel answers nothing more
    if (!st) out.push_back(st.err());
    else out.push_back(Answer{node.mapped().type, std::move(node.mapped().body)});
  }
  return out;
}

TransferStatus SftpWriter::store(const std::string& path, uint64_t offset, const RemoteSession::ReadFn& read) {
  Lock lk(m_);
  if (auto st = wait_until(lk, [&] { return files_open_ < kFilesInFlight; }); !st)
    return TransferError{TransferStep::open, st.err()};
  ++files_open_;
  FileWrites fw;
  TransferStatus result;
  uint32_t close_id = 0;
  std::string handle;
  [&] {
    std::string open = begin_packet(kOpen);
    put_str(open, path);
    put_u32(open, offset > 0 ? (kFlagWrite | kFlagAppend) : (kFlagWrite | kFlagCreate | kFlagTruncate));
    put_u32(open, kAttrPermissions);
    put_u32(open, kRegularFile | 0644);
    const auto open_started = std::chrono::steady_clock::now();
    const uint32_t open_id = enqueue(lk, open);
    auto st = wait_until(lk, [&] { return pending_.at(open_id).done; });
    auto opened = pending_.extract(open_id);
    if (!st) {
      result = TransferError{TransferStep::open, st.err()};
      return;
    }
    rtt_secs_ = std::min(rtt_secs_, std::chrono::duration<double>(std::chrono::steady_clock::now() - open_started).count());
    const size_t window = sftp_store_window(rtt_secs_);
    const Slot& o = opened.mapped();
    if (o.type == kStatus && o.body.size() >= 4) {
      result = TransferError{TransferStep::open, err(ErrKind::refused, status_text("Failed opening remote file", o.body))};
      return;
    }
    if (o.type != kHandle || o.body.size() < 4 || get_u32(o.body, 0) > o.body.size() - 4) {
      result = TransferError{TransferStep::open, unexpected()};
      return;
    }
    handle = o.body.substr(4, get_u32(o.body, 0));
    const size_t write_data = kChannelPacket - kWriteHeader - std::min(handle.size(), kChannelPacket / 2);

    // Writes are queued while this file and the channel have room, the close at once after the
    // last, so a file costs two round trips and its bytes' time; the pump checks each write's
    // answer. A refused write ends the file (the rest is not sent).
    std::vector<char> stage(kStage);
    size_t stage_at = 0, stage_end = 0;
    uint64_t at = offset;
    bool eof = false;
    auto room = [&] {
      return (!eof || stage_at < stage_end) && !fw.failure && fw.unanswered < window &&
             bytes_in_flight_ < kBytesInFlight && unsent() < kChannelPacket;
    };
    while (true) {
      if (fw.failure) {
        result = TransferError{TransferStep::remote, *fw.failure};
        return;
      }
      if (close_id != 0 && pending_.at(close_id).done) {
        auto c = pending_.extract(close_id);
        if (c.mapped().type != kStatus || c.mapped().body.size() < 4)
          result = TransferError{TransferStep::remote, unexpected()};
        else if (get_u32(c.mapped().body, 0) != LIBSSH2_FX_OK)
          result = TransferError{TransferStep::remote,
                                 err(ErrKind::refused, status_text("Failed closing remote file", c.mapped().body))};
        // Every write is answered before its handle's close on a server that keeps the order.
        else if (fw.unanswered != 0)
          result = TransferError{TransferStep::remote, unexpected()};
        return;
      }
      if (room() && stage_end - stage_at < write_data && !eof) {
        // The local file is read in large slices (which its reader takes without a copy),
        // without the lock, behind what is left of the last, so that every write is whole.
        std::memmove(stage.data(), stage.data() + stage_at, stage_end - stage_at);
        stage_end -= stage_at;
        stage_at = 0;
        lk.unlock();
        auto n = read(stage.data() + stage_end, stage.size() - stage_end);
        lk.lock();
        if (!n) {
          result = TransferError{TransferStep::local, n.err()};
          return;
        }
        if (*n == 0) eof = true;
        stage_end += *n;
        continue;
      }
      if (room()) {
        if (const size_t n = std::min(write_data, stage_end - stage_at); n > 0) {
          // Framed in place at the stream's end: the data is copied once.
          const size_t base = out_.size();
          out_.append(begin_packet(kWrite));
          put_str(out_, handle);
          put_u64(out_, at);
          put_u32(out_, static_cast<uint32_t>(n));
          out_.append(stage.data() + stage_at, n);
          stage_at += n;
          fw.unanswered += n;
          at += n;
          commit(lk, base, &fw, n);
          continue;
        }
      }
      if (eof && stage_at == stage_end && close_id == 0) {
        std::string c = begin_packet(kClose);
        put_str(c, handle);
        close_id = enqueue(lk, c);
        continue;
      }
      auto st = wait_until(lk, [&] { return fw.failure || (close_id != 0 && pending_.at(close_id).done) || room(); });
      if (!st) {
        result = TransferError{TransferStep::remote, st.err()};
        return;
      }
    }
  }();
  // Answers still on their way are nobody's now; a handle left open is closed without waiting.
  for (auto& [id, s] : pending_)
    if (s.file == &fw || id == close_id) {
      s.file = nullptr;
      s.orphan = true;
    }
  if (!handle.empty() && close_id == 0 && !failed_ && ssh_.usable()) {
    std::string c = begin_packet(kClose);
    put_str(c, handle);
    pending_[enqueue(lk, c)].orphan = true;
  }
  --files_open_;
  cv_.notify_all();
  return result;
}

std::optional<FileEntry> sftp_listed_entry(std::string name, unsigned long flags, unsigned long permissions,
                                           uint64_t size, uint64_t mtime) {
  if (name == "." || name == "..") return std::nullopt;
  constexpr unsigned long kSize = 0x1, kPermissions = 0x4, kTimes = 0x8;
  constexpr unsigned long kTypeMask = 0170000, kTypeDir = 0040000, kTypeLink = 0120000;
  FileEntry e;
  e.name = escape_name_bytes(name);
  e.is_dir = (flags & kPermissions) && (permissions & kTypeMask) == kTypeDir;
  e.is_link = (flags & kPermissions) && (permissions & kTypeMask) == kTypeLink;
  e.size = (flags & kSize) ? size : 0;
  e.modified = (flags & kTimes) ? mtime * 1000 : 0;
  return e;
}

}  // namespace lf::transfer
