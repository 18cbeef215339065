// An SSH connection over libssh2: TCP with time-outs, the handshake (asking first for the
// host-key types ~/.ssh/known_hosts records for the host), the server's host key checked
// against that file before any password goes out, and the password given by the "password"
// method or, where the server asks only that way, to keyboard-interactive prompts.
//
// libssh2 runs non-blocking and every wait is ours: a poll on the socket in short slices, each
// asking the stop test installed by the caller and giving up after the idle limit with
// nothing moving. A call cut short that way leaves libssh2 in the middle of it, so the
// session is never used again (`usable` answers false); connection.hpp then opens a new one.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "common/result.hpp"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_CHANNEL;

namespace lf::transfer {

class SftpWriter;

// Asked between the slices of every wait: true ends the wait.
using StopFn = std::function<bool()>;

class SshSession {
 public:
  struct Endpoint {
    std::string host;
    uint16_t port = 0;
    std::string username, password;
  };

  // Errors carry their step's prefix ("TCP Connect failed: ", "SSH Handshake failed: ", ...).
  // `stop` stays installed on the session (see set_stop).
  static Result<std::unique_ptr<SshSession>> connect(const Endpoint& at, const StopFn& stop = {});
  // Ends the SFTP channel and says goodbye (SSH disconnect), each within a short bound, unless
  // a call was cut short; then frees the session and closes the socket.
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  _LIBSSH2_SESSION* raw() const { return session_; }
  const Endpoint& endpoint() const { return at_; }
  // libssh2's description of the session's last failure, or why a wait was given up.
  std::string last_error() const;

  // Why the session cannot go on: a wait stopped or timed out before its call finished, or
  // the server would not start an SFTP channel on it (dropbear ends a session whose last
  // channel closed).
  enum class Cut { none, stopped, timed_out, lost };
  Cut cut() const { return cut_.load(); }
  bool usable() const { return cut_ == Cut::none; }

  // Installs the stop test of every later wait (empty: none). Another thread may be waiting
  // meanwhile (an SFTP lane's pump).
  void set_stop(StopFn stop) {
    std::lock_guard lock(stop_mutex_);
    stop_ = std::move(stop);
  }

  // The connection's one SFTP channel, started on first need and kept for every operation;
  // null on failure (last_error tells why).
  _LIBSSH2_SFTP* sftp();
  // Ends the SFTP channel in order (EOF, the server's EOF and close, then ours), so the next
  // sftp() starts a new one.
  void end_sftp();
  // Ends any channel in the same order, and frees it.
  void end_channel(_LIBSSH2_CHANNEL* ch);

  // The SFTP channel lanes share while any of them lives: then only its pump drives libssh2,
  // and every session opened on the connection goes over it.
  std::shared_ptr<SftpWriter> shared_channel() {
    std::lock_guard lock(stop_mutex_);
    return shared_channel_.lock();
  }
  void share_channel(const std::shared_ptr<SftpWriter>& ch) {
    std::lock_guard lock(stop_mutex_);
    shared_channel_ = ch;
  }

  // Runs one libssh2 call to its end: while it answers that it would block, waits on the
  // socket in the directions libssh2 names. Answers the call's last answer; when a wait was
  // given up, that is the would-block answer (a failure to the caller) and `cut` says why.
  template <class Call>
  auto drive(Call&& call) -> decltype(call()) {
    if (!usable()) return blocked<decltype(call())>();
    auto idle_from = std::chrono::steady_clock::now();
    while (true) {
      auto r = call();
      if (!would_block(r)) return r;
      if (!wait_socket(idle_from, false)) return r;
    }
  }
  // Waits once for the socket in the directions libssh2 names, within the same bounds, the
  // idle time counted from `idle_from`; false when the wait was given up. `wake_fd`, when
  // given, ends the wait once readable (it is drained), without counting as the server's.
  bool wait(std::chrono::steady_clock::time_point& idle_from, int wake_fd = -1) {
    return usable() && wait_socket(idle_from, false, wake_fd);
  }
  // Waits for something to read (an answer, a window adjustment), within the same bounds;
  // false when the wait was given up.
  bool wait_readable() {
    auto idle_from = std::chrono::steady_clock::now();
    return usable() && wait_socket(idle_from, true);
  }

  // The idle limit of each wait: 60 s, shorter while a session is being ended.
  static constexpr std::chrono::milliseconds kIdleLimit{60'000};
  static constexpr std::chrono::milliseconds kEndingLimit{2'000};

 private:
  SshSession(int fd, _LIBSSH2_SESSION* s, Endpoint at) : fd_(fd), session_(s), at_(std::move(at)) {}
  bool socket_connected() const;
  bool would_block(long rc) const;
  bool would_block(const void* p) const;
  template <class R>
  static R blocked() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(kWouldBlock);
  }
  bool wait_socket(std::chrono::steady_clock::time_point& idle_from, bool readable, int wake_fd = -1);
  bool stop_asked();
  void end_channel_of(_LIBSSH2_CHANNEL* ch);
  static constexpr int kWouldBlock = -37;  // LIBSSH2_ERROR_EAGAIN

  int fd_;
  _LIBSSH2_SESSION* session_;
  Endpoint at_;
  std::mutex stop_mutex_;
  StopFn stop_;
  std::atomic<Cut> cut_{Cut::none};
  std::string lost_text_;
  std::chrono::milliseconds idle_limit_ = kIdleLimit;
  _LIBSSH2_SFTP* sftp_ = nullptr;
  std::weak_ptr<SftpWriter> shared_channel_;
};

}  // namespace lf::transfer
