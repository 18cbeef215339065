#include "transfer/ssh_session.hpp"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/app_paths.hpp"
#include "common/capped_read.hpp"
#include "common/os_error.hpp"
#include "common/tls.hpp"
#include "common/utf8.hpp"
#include "transfer/known_hosts.hpp"

namespace lf::transfer {

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr int kSliceMs = 100;  // how soon a wait sees a stop
constexpr size_t kMaxKnownHostsBytes = 8u << 20;

// Connects to one address within the connect time-out, asking `stop` between slices.
int connect_one(const addrinfo* ai, const StopFn& stop, std::string& error) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    error = last_os_error();
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS) {
    error = last_os_error();
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int so = 0;
  for (int waited = 0;;) {
    if (stop && stop()) {
      so = ECANCELED;
      break;
    }
    int n = ::poll(&p, 1, kSliceMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      so = errno;
      break;
    }
    if (n > 0) {
      socklen_t len = sizeof so;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
      break;
    }
    if ((waited += kSliceMs) >= kConnectTimeoutMs) {
      so = ETIMEDOUT;
      break;
    }
  }
  if (so != 0) {
    error = os_error_text(so);
    ::close(fd);
    return -1;
  }
  return fd;
}

Result<int> tcp_connect(const std::string& host, uint16_t port, const StopFn& stop) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (rc != 0) return err(rc == EAI_SYSTEM ? last_os_error() : std::string(gai_strerror(rc)));
  std::string error = "no address";
  int fd = -1;
  for (auto* ai = res; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, stop, error);
  ::freeaddrinfo(res);
  if (fd < 0) return err(error);
  return fd;
}

std::string session_error(LIBSSH2_SESSION* s) {
  char* msg = nullptr;
  int len = 0;
  int code = libssh2_session_last_error(s, &msg, &len, 0);
  if (msg && len > 0) return std::string(msg, static_cast<size_t>(len));
  return "libssh2 error " + std::to_string(code);
}

struct KnownHosts {
  std::string file, text;
  std::vector<std::string> recorded;  // the key types recorded for this host and port
};

// The file is read here rather than by libssh2, which matches a bare host on every port,
// takes "@revoked" lines for host names and stops reading at the first line it cannot parse.
Result<KnownHosts> read_known_hosts(const std::string& host, uint16_t port) {
  KnownHosts kh;
  kh.file = home_dir() + "/.ssh/known_hosts";
  auto text = read_regular_file(kh.file, kMaxKnownHostsBytes);
  // A missing or unreadable file knows no host.
  if (!text && !text.is(ErrKind::not_found) && !text.is(ErrKind::io))
    return err(text.kind(), "the known-hosts file " + kh.file + " could not be read: " + text.error());
  if (text) kh.text = std::move(text).value();
  kh.recorded = recorded_key_types(kh.text, host, port);
  return kh;
}

// Host-key algorithms by key type, in the order asked for when nothing is recorded. The
// rsa-sha2 names are dropped by a libssh2 that cannot verify them (1.10 checks RSA host keys
// only through SHA-1 "ssh-rsa" signatures).
struct HostKeyAlgorithms {
  std::string_view type, algorithms;
  int libssh2_type;
};
constexpr HostKeyAlgorithms kHostKeyOrder[] = {
    {"ssh-ed25519", "ssh-ed25519", LIBSSH2_HOSTKEY_TYPE_ED25519},
    {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", LIBSSH2_HOSTKEY_TYPE_ECDSA_256},
    {"ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384", LIBSSH2_HOSTKEY_TYPE_ECDSA_384},
    {"ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521", LIBSSH2_HOSTKEY_TYPE_ECDSA_521},
    {"ssh-rsa", "rsa-sha2-512,rsa-sha2-256,ssh-rsa", LIBSSH2_HOSTKEY_TYPE_RSA},
};

// The types already recorded for the host first, as OpenSSH asks: a server with several
// host keys then shows the one the file can vouch for.
std::string host_key_preference(const std::vector<std::string>& recorded) {
  std::string out;
  auto add = [&](std::string_view algorithms) {
    if (!out.empty()) out += ',';
    out += algorithms;
  };
  for (const auto& type : recorded)
    for (const auto& a : kHostKeyOrder)
      if (a.type == type) add(a.algorithms);
  for (const auto& a : kHostKeyOrder)
    if (std::find(recorded.begin(), recorded.end(), a.type) == recorded.end()) add(a.algorithms);
  return out;
}

std::string_view key_type_name(int libssh2_type) {
  for (const auto& a : kHostKeyOrder)
    if (a.libssh2_type == libssh2_type) return a.type;
  return {};
}

// The server's key must be recorded for this host and port; nothing is learnt here.
Status check_known_host(LIBSSH2_SESSION* s, const std::string& host, uint16_t port, const KnownHosts& kh) {
  size_t key_len = 0;
  int key_type = 0;
  const char* key = libssh2_session_hostkey(s, &key_len, &key_type);
  if (!key) return err("the server sent no host key");
  const std::string& file = kh.file;
  auto found = check_host_key(kh.text, host, port, std::string_view(key, key_len));
  std::string who = known_hosts_name(host, port);
  switch (found.verdict) {
    case HostKeyVerdict::match:
      return {};
    case HostKeyVerdict::revoked:
      return err("the host key of " + who + " is revoked (a @revoked line in " + file +
                 " names it); a revoked key is never accepted");
    case HostKeyVerdict::mismatch:
      return err("the host key of " + who + " does not match the key recorded in " + file +
                 " (the server may be an impostor)");
    case HostKeyVerdict::not_found:
      break;
  }
  std::string_view shown = key_type_name(key_type);
  // Only an RSA key recorded, and the server would not sign with SHA-1: the file does hold its
  // key, which this program cannot check; say that first, and which key to add instead.
  const bool rsa_only = !kh.recorded.empty() && std::all_of(kh.recorded.begin(), kh.recorded.end(),
                                                            [](const std::string& t) { return t == "ssh-rsa"; });
  if (rsa_only && !shown.empty() && shown != "ssh-rsa")
    return err("the ssh-rsa host key that " + file + " records for " + who +
               " cannot be checked by this program: it checks an RSA host key only by an SHA-1 \"ssh-rsa\" "
               "signature, which the server no longer makes; add the server's " + std::string(shown) + " key for " +
               who + " to " + file + " before connecting");
  std::string text_out = "the host key of " + who + " is not in " + file + "; add it before connecting";
  if (found.recorded_for_default_port)
    text_out += " (the file records this key for " + known_hosts_name(host, 22) +
                ", which stands for port 22 only; a server on port " + std::to_string(port) + " is recorded as " +
                who + ")";
  // Keys of other types are recorded, and were asked for first: the server did not offer them.
  if (!kh.recorded.empty()) {
    std::string types;
    bool rsa = false;
    for (const auto& t : kh.recorded) {
      types += (types.empty() ? "" : ", ") + t;
      rsa |= t == "ssh-rsa";
    }
    text_out += " (the file records its " + types + " key, which the server did not offer";
    if (rsa) text_out += " in the one form this program can check, an SHA-1 \"ssh-rsa\" signature";
    if (!shown.empty()) text_out += "; the key to add is its " + std::string(shown) + " key";
    text_out += ")";
  }
  return err(text_out);
}

// Answers a keyboard-interactive round: the saved password goes to the first hidden prompt,
// once per log-in, so a server asking again after a wrong one is not answered in a loop.
struct KbdAnswer {
  const std::string* password = nullptr;
  bool given = false;
};

void answer_prompts(const char*, int, const char*, int, int num_prompts, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                    LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
  auto* answer = static_cast<KbdAnswer*>(*abstract);
  for (int i = 0; i < num_prompts; ++i) {
    responses[i].text = nullptr;
    responses[i].length = 0;
    if (!answer || answer->given || prompts[i].echo) continue;
    const std::string& pw = *answer->password;
    // libssh2 frees the answer with its default allocator, free().
    auto* text = static_cast<char*>(std::malloc(pw.size() + 1));
    if (!text) continue;
    std::memcpy(text, pw.data(), pw.size());
    text[pw.size()] = '\0';
    responses[i].text = text;
    responses[i].length = static_cast<unsigned>(pw.size());
    answer->given = true;
  }
}

bool offers(std::string_view methods, std::string_view name) {
  while (!methods.empty()) {
    size_t comma = methods.find(',');
    if (methods.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 1);
  }
  return false;
}

// The password by the "password" method, or through keyboard-interactive prompts where the
// server asks for it only that way (PAM servers).
Status authenticate(SshSession& ssh, const std::string& username, const std::string& password) {
  LIBSSH2_SESSION* s = ssh.raw();
  const auto user_len = static_cast<unsigned>(username.size());
  static const char kNone[] = "";
  // No list, without an error, when the server let the user in with no method at all.
  const char* list = ssh.drive([&]() -> const char* {
    const char* l = libssh2_userauth_list(s, username.data(), user_len);
    return !l && libssh2_userauth_authenticated(s) ? kNone : l;
  });
  if (list == kNone) return {};
  if (!list) return err(ErrKind::login_refused, "SSH Auth failed: " + ssh.last_error());
  const std::string methods(list);
  int rc;
  if (offers(methods, "password")) {
    rc = ssh.drive([&] {
      return libssh2_userauth_password_ex(s, username.data(), user_len, password.data(),
                                          static_cast<unsigned>(password.size()), nullptr);
    });
  } else if (offers(methods, "keyboard-interactive")) {
    KbdAnswer answer{&password};
    void** abstract = libssh2_session_abstract(s);
    *abstract = &answer;
    rc = ssh.drive([&] { return libssh2_userauth_keyboard_interactive_ex(s, username.data(), user_len, answer_prompts); });
    *abstract = nullptr;
  } else if (offers(methods, "publickey")) {
    return err(ErrKind::login_refused, "SSH Auth failed: the server accepts only key authentication");
  } else {
    return err(ErrKind::login_refused, "SSH Auth failed: the server offers no password log-in (it offers " +
                                           lossy_utf8(methods) + ")");
  }
  // A wait given up is no refusal of the password.
  if (rc != 0) return err(ssh.usable() ? ErrKind::login_refused : ErrKind::network, "SSH Auth failed: " + ssh.last_error());
  return {};
}

}  // namespace

Result<std::unique_ptr<SshSession>> SshSession::connect(const Endpoint& at, const StopFn& stop) {
  init_tls();
  const std::string& host = at.host;
  const uint16_t port = at.port;
  if (host.find('\0') != std::string::npos || host.find_first_of("\r\n") != std::string::npos)
    return err("TCP Connect failed: the host name contains a line break or NUL character");
  auto fd = tcp_connect(host, port, stop);
  if (!fd) return err(ErrKind::network, "TCP Connect failed: " + fd.error());
  int one = 1;
  ::setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // failure is harmless
  LIBSSH2_SESSION* s = libssh2_session_init();
  if (!s) {
    ::close(*fd);
    return err("Session error: the SSH session could not be created");
  }
  std::unique_ptr<SshSession> ssh(new SshSession(*fd, s, at));
  ssh->set_stop(stop);
  libssh2_session_set_blocking(s, 0);
  auto known = read_known_hosts(host, port);
  if (!known) return err("SSH Handshake failed: " + known.error());
  libssh2_session_method_pref(s, LIBSSH2_METHOD_HOSTKEY, host_key_preference(known->recorded).c_str());
  if (int rc = ssh->drive([&] { return libssh2_session_handshake(s, *fd); }); rc != 0) {
    std::string text = "SSH Handshake failed: " + ssh->last_error();
    // The likely reason when only an RSA key is recorded: a server that signs it with SHA-2 only.
    if (rc == LIBSSH2_ERROR_KEX_FAILURE &&
        std::find(known->recorded.begin(), known->recorded.end(), "ssh-rsa") != known->recorded.end())
      text += " (" + known->file + " records an ssh-rsa key for " + known_hosts_name(host, port) +
              "; this program can check an RSA host key only by an SHA-1 \"ssh-rsa\" signature, which the server "
              "may no longer make)";
    return err(ssh->usable() ? ErrKind::other : ErrKind::network, text);
  }
  if (auto st = check_known_host(s, host, port, *known); !st) return err("SSH Handshake failed: " + st.error());
  if (auto st = authenticate(*ssh, at.username, at.password); !st) return st.err();
  if (!libssh2_userauth_authenticated(s)) return err("SSH Authentication failed (unknown reason)");
  return ssh;
}

SshSession::~SshSession() {
  if (usable()) {
    // A server that stopped answering holds the goodbye no longer than this.
    idle_limit_ = kEndingLimit;
    set_stop({});
    // The goodbye ends the channel with the session: closing the last channel first makes
    // dropbear end the session on its own before the goodbye arrives.
    if (usable()) drive([&] { return libssh2_session_disconnect(session_, "Normal Shutdown"); });
  }
  // libssh2 would still try to close its channels: with the socket shut, that fails at once
  // instead of waiting on a server that stopped answering.
  ::shutdown(fd_, SHUT_RDWR);
  libssh2_session_free(session_);
  ::close(fd_);
}

std::string SshSession::last_error() const {
  switch (cut_.load()) {
    case Cut::stopped: return "the wait was stopped";
    case Cut::timed_out: return "Timed out waiting on socket";
    case Cut::lost: return lost_text_;
    case Cut::none: break;
  }
  return session_error(session_);
}

bool SshSession::socket_connected() const {
  // A lost connection shows as a failed send or receive: libssh2 keeps its last error.
  const int e = libssh2_session_last_errno(session_);
  return e != LIBSSH2_ERROR_SOCKET_SEND && e != LIBSSH2_ERROR_SOCKET_RECV && e != LIBSSH2_ERROR_SOCKET_DISCONNECT;
}

bool SshSession::would_block(long rc) const { return rc == LIBSSH2_ERROR_EAGAIN; }
bool SshSession::would_block(const void* p) const {
  return !p && libssh2_session_last_errno(session_) == LIBSSH2_ERROR_EAGAIN;
}

bool SshSession::stop_asked() {
  std::lock_guard lock(stop_mutex_);
  return stop_ && stop_();
}

bool SshSession::wait_socket(std::chrono::steady_clock::time_point& idle_from, bool readable, int wake_fd) {
  while (true) {
    if (stop_asked()) {
      cut_ = Cut::stopped;
      return false;
    }
    int dir = libssh2_session_block_directions(session_);
    short events = 0;
    if (readable || (dir & LIBSSH2_SESSION_BLOCK_INBOUND)) events |= POLLIN;
    if (!readable && (dir & LIBSSH2_SESSION_BLOCK_OUTBOUND)) events |= POLLOUT;
    pollfd p[2] = {{fd_, events, 0}, {wake_fd, POLLIN, 0}};
    int n = ::poll(p, wake_fd >= 0 ? 2 : 1, kSliceMs);
    auto now = std::chrono::steady_clock::now();
    if (n > 0 && wake_fd >= 0 && (p[1].revents & POLLIN)) {
      uint64_t drained = 0;
      while (::read(wake_fd, &drained, sizeof drained) > 0) {
      }
      if (p[0].revents) idle_from = now;
      return true;
    }
    // With nothing named to wait for, libssh2 is tried again after one slice.
    if (n > 0 || (n == 0 && events == 0)) {
      if (n > 0) idle_from = now;
      return true;
    }
    if (n < 0 && errno != EINTR) {
      cut_ = Cut::timed_out;
      return false;
    }
    if (now - idle_from >= idle_limit_) {
      cut_ = Cut::timed_out;
      return false;
    }
  }
}

_LIBSSH2_SFTP* SshSession::sftp() {
  if (!sftp_) sftp_ = drive([&] { return libssh2_sftp_init(session_); });
  if (!sftp_ && usable()) {
    lost_text_ = session_error(session_);
    cut_ = Cut::lost;
  }
  return sftp_;
}

void SshSession::end_sftp() {
  if (!sftp_) return;
  LIBSSH2_SFTP* s = std::exchange(sftp_, nullptr);
  end_channel_of(libssh2_sftp_get_channel(s));
  // After a failure on the connection libssh2 1.10 may crash in its SFTP shutdown: the
  // channel is then left to the session's own end.
  if (usable()) drive([&] { return libssh2_sftp_shutdown(s); });
}

void SshSession::end_channel(_LIBSSH2_CHANNEL* ch) {
  if (!ch) return;
  end_channel_of(ch);
  if (usable()) drive([&] { return libssh2_channel_free(ch); });
}

void SshSession::end_channel_of(_LIBSSH2_CHANNEL* ch) {
  if (!usable()) return;
  // A connection that failed, or an EOF that cannot go out: nothing more is tried on it.
  if (!socket_connected() || drive([&] { return libssh2_channel_send_eof(ch); }) != 0) {
    if (usable()) {
      lost_text_ = session_error(session_);
      cut_ = Cut::lost;
    }
    return;
  }
  // Waits that only read leave nothing half done: a server slow to answer them is not waited
  // for long, and the session stays usable.
  auto answered = [&](auto&& call) {
    const auto limit = std::exchange(idle_limit_, std::min(idle_limit_, kEndingLimit));
    int rc = drive(call);
    idle_limit_ = limit;
    if (cut_ == Cut::timed_out) cut_ = Cut::none;
    return rc == 0;
  };
  const bool eof = answered([&] { return libssh2_channel_wait_eof(ch); });
  drive([&] { return libssh2_channel_close(ch); });
  if (eof) answered([&] { return libssh2_channel_wait_closed(ch); });
}

}  // namespace lf::transfer
