#include "transfer/sftp_writer.hpp"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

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
// How much of the local file is read at once.
constexpr size_t kStage = 256 << 10;
// The largest answer read: a status or a handle is far smaller.
constexpr uint32_t kMaxAnswer = 256 << 10;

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
// A packet's length field, put in front once its body is known.
std::string framed(std::string body) {
  std::string out;
  put_u32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// libssh2's texts for the failures it reports itself, followed by the server's status.
std::string status_text(std::string_view what, const std::string& body) {
  const uint32_t code = get_u32(body, 0);
  const char* name = sftp_status_name(code);
  return std::string(what) + " (" + (name ? std::string(name) : "SFTP status " + std::to_string(code)) + ")";
}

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

Result<std::unique_ptr<SftpWriter>> SftpWriter::open(SshSession& ssh) {
  LIBSSH2_CHANNEL* ch = ssh.drive([&] { return libssh2_channel_open_session(ssh.raw()); });
  if (!ch) return err(ErrKind::network, ssh.last_error());
  std::unique_ptr<SftpWriter> w(new SftpWriter(ssh, ch));
  if (ssh.drive([&] { return libssh2_channel_subsystem(ch, "sftp"); }) != 0) return w->failure();
  std::string init(1, static_cast<char>(kInit));
  put_u32(init, 3);
  if (auto st = w->send(framed(init)); !st) return st.err();
  // The version answer carries no id: its first four bytes are the version.
  auto version = w->receive();
  if (!version) return version.err();
  if (version->type != kVersion) return err(ErrKind::network, "unexpected SFTP reply");
  return w;
}

SftpWriter::~SftpWriter() { ssh_.end_channel(ch_); }

Err SftpWriter::failure() const {
  if (ssh_.cut() == SshSession::Cut::stopped) return err(ErrKind::cancelled, kCancelledText);
  return err(ErrKind::network, ssh_.last_error());
}

Status SftpWriter::send(const std::string& packet) {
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

bool SftpWriter::take(Packet& p) {
  if (inbox_.size() < 4) return false;
  const uint32_t len = get_u32(inbox_, 0);
  if (inbox_.size() < 4 + size_t{len}) return false;
  p.type = len > 0 ? static_cast<unsigned char>(inbox_[4]) : 0;
  p.id = len >= 5 ? get_u32(inbox_, 5) : 0;
  p.body = len >= 5 ? inbox_.substr(9, len - 5) : std::string();
  inbox_.erase(0, 4 + size_t{len});
  return true;
}

Result<SftpWriter::Packet> SftpWriter::receive() {
  auto idle_from = std::chrono::steady_clock::now();
  Packet p;
  while (true) {
    if (inbox_.size() >= 4 && get_u32(inbox_, 0) > kMaxAnswer) return err(ErrKind::network, "bad SFTP packet");
    if (take(p)) return p;
    bool got = false;
    if (auto st = pull(got); !st) return st.err();
    if (got) continue;
    if (!ssh_.wait(idle_from)) return failure();
  }
}

TransferStatus SftpWriter::store(const std::string& path, uint64_t offset, const RemoteSession::ReadFn& read,
                                 const std::function<size_t(double)>& window_for) {
  std::string open(1, static_cast<char>(kOpen));
  const uint32_t open_id = next_id_++;
  put_u32(open, open_id);
  put_str(open, path);
  put_u32(open, offset > 0 ? (kFlagWrite | kFlagAppend) : (kFlagWrite | kFlagCreate | kFlagTruncate));
  put_u32(open, kAttrPermissions);
  put_u32(open, kRegularFile | 0644);
  const auto open_started = std::chrono::steady_clock::now();
  if (auto st = send(framed(open)); !st) return TransferError{TransferStep::open, st.err()};
  auto opened = receive();
  const size_t window =
      window_for(std::chrono::duration<double>(std::chrono::steady_clock::now() - open_started).count());
  if (!opened) return TransferError{TransferStep::open, opened.err()};
  if (opened->id != open_id) return TransferError{TransferStep::open, err(ErrKind::network, "unexpected SFTP reply")};
  if (opened->type == kStatus && opened->body.size() >= 4)
    return TransferError{TransferStep::open, err(ErrKind::refused, status_text("Failed opening remote file", opened->body))};
  if (opened->type != kHandle || opened->body.size() < 4 || get_u32(opened->body, 0) > opened->body.size() - 4)
    return TransferError{TransferStep::open, err(ErrKind::network, "unexpected SFTP reply")};
  const std::string handle = opened->body.substr(4, get_u32(opened->body, 0));
  const size_t kWriteData = kChannelPacket - kWriteHeader - std::min(handle.size(), kChannelPacket / 2);

  // Writes go out while the window has room and fewer than `window` bytes wait for answers;
  // answers are read as they come. The close follows the last write at once, so a file costs
  // two round trips and its bytes' time. A refused write ends the file (the rest is not sent).
  //
  // Whole requests queue in one stream, and each channel write takes as much of it as the
  // server's window does, across the requests' edges: a packet cut at a request's edge leaves
  // a piece the server opens the window by on its own, and with a small window (dropbear's
  // 24 KiB) the packets then never grow back to the window's size.
  TransferStatus failure;
  struct Waiting {
    uint32_t id;
    size_t length;  // data bytes
    uint64_t end;   // where the request ends in the stream
  };
  std::deque<Waiting> waiting;  // each unanswered write, in the order sent
  size_t unanswered = 0;
  std::string& out = out_;  // whole requests not yet wholly sent
  out.clear();
  stage_at_ = stage_end_ = 0;
  size_t out_sent = 0;      // of `out`
  uint64_t streamed = 0;    // bytes of requests queued before `out`'s first
  bool in_packet = false;   // libssh2 holds part of a packet: it is called again with the same bytes
  // The server's whole window, as the largest seen: libssh2 1.10 does not always keep the
  // size the channel opened with.
  unsigned long window_initial = 0;
  size_t window_max = libssh2_channel_window_write_ex(ch_, &window_initial);
  window_max = std::max<size_t>(window_max, window_initial);
  uint64_t at = offset;
  bool eof = false;
  uint32_t close_id = 0;  // once the close is queued
  bool closed = false;
  auto idle_from = std::chrono::steady_clock::now();
  auto fail = [&](TransferStep step, Err e) {
    if (!failure) failure = TransferError{step, std::move(e)};
  };
  while (!failure && !closed) {
    bool moved = false;
    // Answers first, so the count of unanswered bytes is current.
    bool got = false;
    if (auto st = pull(got); !st) {
      fail(TransferStep::remote, st.err());
      break;
    }
    // A length no answer has: the server is not speaking SFTP.
    if (inbox_.size() >= 4 && get_u32(inbox_, 0) > kMaxAnswer) {
      fail(TransferStep::remote, err(ErrKind::network, "bad SFTP packet"));
      break;
    }
    Packet p;
    while (!failure && take(p)) {
      moved = true;
      if (p.type != kStatus || p.body.size() < 4) {
        fail(TransferStep::remote, err(ErrKind::network, "unexpected SFTP reply"));
      } else if (close_id != 0 && p.id == close_id) {
        closed = true;
        if (get_u32(p.body, 0) != LIBSSH2_FX_OK)
          fail(TransferStep::remote, err(ErrKind::refused, status_text("Failed closing remote file", p.body)));
      } else {
        auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.id == p.id; });
        if (it == waiting.end()) fail(TransferStep::remote, err(ErrKind::network, "unexpected SFTP reply"));
        else if (get_u32(p.body, 0) != LIBSSH2_FX_OK)
          fail(TransferStep::remote, err(ErrKind::refused, status_text("FXP write failed", p.body)));
        else {
          unanswered -= it->length;
          waiting.erase(it);
        }
      }
    }
    if (failure) break;
    // Enough queued for the next packet to be a whole one.
    while (!eof && unanswered < window && out.size() - out_sent < kChannelPacket) {
      // Framed in place, the data read straight behind its header.
      const size_t base = out.size();
      const uint32_t id = next_id_++;
      out.append(4, '\0');
      out.push_back(static_cast<char>(kWrite));
      put_u32(out, id);
      put_str(out, handle);
      put_u64(out, at);
      const size_t head = out.size();
      out.resize(head + 4 + kWriteData);
      size_t filled = 0;
      while (filled < kWriteData && !eof) {
        if (stage_at_ == stage_end_) {
          // The local file is read in large slices, which its reader takes without a copy.
          stage_.resize(kStage);
          auto n = read(stage_.data(), kStage);
          if (!n) {
            fail(TransferStep::local, n.err());
            break;
          }
          stage_at_ = 0;
          stage_end_ = *n;
          if (*n == 0) eof = true;
          continue;
        }
        const size_t take_n = std::min(kWriteData - filled, stage_end_ - stage_at_);
        std::memcpy(out.data() + head + 4 + filled, stage_.data() + stage_at_, take_n);
        stage_at_ += take_n;
        filled += take_n;
      }
      if (failure) break;
      out.resize(head + 4 + filled);
      if (filled == 0) {
        out.resize(base);
        break;
      }
      auto put_at = [&](size_t pos, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[pos + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
      };
      put_at(base, static_cast<uint32_t>(out.size() - base - 4));
      put_at(head, static_cast<uint32_t>(filled));
      waiting.push_back({id, filled, streamed + out.size()});
      unanswered += filled;
      at += filled;
      moved = true;
    }
    if (failure) break;
    if (eof && close_id == 0) {
      std::string c(1, static_cast<char>(kClose));
      close_id = next_id_++;
      put_u32(c, close_id);
      put_str(c, handle);
      out += framed(std::move(c));
    }
    // A packet takes at most half the server's window, so that with a small window the server
    // checks and stores one while the next is being sealed here: whole-window packets would
    // put both ends' cipher work in turn on every window's round trip. While a wholly sent
    // write waits for its answer, a window opened by less than that (or than what is queued)
    // waits for more: the answer, or the window's opening, comes without another byte from
    // here, and sending the sliver would keep the packets small.
    const size_t room = libssh2_channel_window_write(ch_);
    window_max = std::max(window_max, room);
    const size_t half_window = std::max<size_t>(window_max / 2, 1);
    const size_t rest = out.size() - out_sent;
    const bool answer_due = !waiting.empty() && waiting.front().end <= streamed + out_sent;
    const bool hold = rest > 0 && !in_packet && answer_due &&
                      room < std::min(rest, half_window);
    if (rest > 0 && !hold) {
      ssize_t n = libssh2_channel_write(ch_, out.data() + out_sent, std::min<size_t>(rest, half_window));
      if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) {
        fail(TransferStep::remote, this->failure());
        break;
      }
      in_packet = n == LIBSSH2_ERROR_EAGAIN;
      if (n > 0) {
        out_sent += static_cast<size_t>(n);
        if (out_sent == out.size() || out_sent >= kStage) {
          streamed += out_sent;
          out.erase(0, out_sent);
          out_sent = 0;
        }
        moved = true;
      }
    }
    if (moved || got) {
      idle_from = std::chrono::steady_clock::now();
      continue;
    }
    // Neither room to send nor an answer: wait for the socket as libssh2 asks.
    if (!ssh_.wait(idle_from)) fail(TransferStep::remote, this->failure());
  }
  // Every write is answered before its handle's close on a server that keeps the order.
  if (!failure && !waiting.empty()) fail(TransferStep::remote, err(ErrKind::network, "unexpected SFTP reply"));
  return failure;
}

}  // namespace lf::transfer
