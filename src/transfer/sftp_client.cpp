#include "transfer/sftp_client.hpp"

#include "common/utf8.hpp"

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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/tls.hpp"
#include "common/app_paths.hpp"
#include "common/capped_read.hpp"
#include "common/os_error.hpp"
#include "transfer/known_hosts.hpp"

namespace lf::transfer {

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr long kIdleTimeoutMs = 60'000;
constexpr size_t kMaxKnownHostsBytes = 8u << 20;

// Connects to one address within the connect time-out.
int connect_one(const addrinfo* ai, std::string& error) {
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
  int n;
  do n = ::poll(&p, 1, kConnectTimeoutMs);
  while (n < 0 && errno == EINTR);
  int so = 0;
  socklen_t len = sizeof so;
  if (n == 0) so = ETIMEDOUT;
  else if (n < 0) so = errno;
  else ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
  if (so != 0) {
    error = os_error_text(so);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval tv{kIdleTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

Result<int> tcp_connect(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (rc != 0) return err(rc == EAI_SYSTEM ? last_os_error() : std::string(gai_strerror(rc)));
  std::string error = "no address";
  int fd = -1;
  for (auto* ai = res; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, error);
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
    std::string_view shown = key_type_name(key_type);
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
Status authenticate(LIBSSH2_SESSION* s, const std::string& username, const std::string& password) {
  const auto user_len = static_cast<unsigned>(username.size());
  const char* list = libssh2_userauth_list(s, username.data(), user_len);
  if (!list) {
    if (libssh2_userauth_authenticated(s)) return {};
    return err(ErrKind::login_refused, "SSH Auth failed: " + session_error(s));
  }
  const std::string methods(list);
  int rc;
  if (offers(methods, "password")) {
    rc = libssh2_userauth_password_ex(s, username.data(), user_len, password.data(),
                                      static_cast<unsigned>(password.size()), nullptr);
  } else if (offers(methods, "keyboard-interactive")) {
    KbdAnswer answer{&password};
    void** abstract = libssh2_session_abstract(s);
    *abstract = &answer;
    rc = libssh2_userauth_keyboard_interactive_ex(s, username.data(), user_len, answer_prompts);
    *abstract = nullptr;
  } else if (offers(methods, "publickey")) {
    return err(ErrKind::login_refused, "SSH Auth failed: the server accepts only key authentication");
  } else {
    return err(ErrKind::login_refused, "SSH Auth failed: the server offers no password log-in (it offers " +
                                           lossy_utf8(methods) + ")");
  }
  if (rc != 0) return err(ErrKind::login_refused, "SSH Auth failed: " + session_error(s));
  return {};
}

}  // namespace

Result<std::unique_ptr<SshSession>> SshSession::connect(const std::string& host, uint16_t port,
                                                        const std::string& username, const std::string& password) {
  init_tls();
  if (host.find('\0') != std::string::npos || host.find_first_of("\r\n") != std::string::npos)
    return err("TCP Connect failed: the host name contains a line break or NUL character");
  auto fd = tcp_connect(host, port);
  if (!fd) return err("TCP Connect failed: " + fd.error());
  int one = 1;
  ::setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // failure is harmless
  LIBSSH2_SESSION* s = libssh2_session_init();
  if (!s) {
    ::close(*fd);
    return err("Session error: the SSH session could not be created");
  }
  std::unique_ptr<SshSession> ssh(new SshSession(*fd, s));
  libssh2_session_set_blocking(s, 1);
  libssh2_session_set_timeout(s, kIdleTimeoutMs);
  auto known = read_known_hosts(host, port);
  if (!known) return err("SSH Handshake failed: " + known.error());
  libssh2_session_method_pref(s, LIBSSH2_METHOD_HOSTKEY, host_key_preference(known->recorded).c_str());
  if (int rc = libssh2_session_handshake(s, *fd); rc != 0) {
    std::string text = "SSH Handshake failed: " + session_error(s);
    // The likely reason when only an RSA key is recorded: a server that signs it with SHA-2 only.
    if (rc == LIBSSH2_ERROR_KEX_FAILURE &&
        std::find(known->recorded.begin(), known->recorded.end(), "ssh-rsa") != known->recorded.end())
      text += " (" + known->file + " records an ssh-rsa key for " + known_hosts_name(host, port) +
              "; this program can check an RSA host key only by an SHA-1 \"ssh-rsa\" signature, which the server "
              "may no longer make)";
    return err(text);
  }
  if (auto st = check_known_host(s, host, port, *known); !st) return err("SSH Handshake failed: " + st.error());
  if (auto st = authenticate(s, username, password); !st) return st.err();
  if (!libssh2_userauth_authenticated(s)) return err("SSH Authentication failed (unknown reason)");
  return ssh;
}

SshSession::~SshSession() {
  libssh2_session_free(session_);
  ::close(fd_);
}

std::string SshSession::last_error() const { return session_error(session_); }

Result<std::unique_ptr<SftpSession>> SftpSession::open(SshSession& ssh) {
  LIBSSH2_SFTP* sftp = libssh2_sftp_init(ssh.raw());
  if (!sftp) return err(ErrKind::network, ssh.last_error());
  return std::unique_ptr<SftpSession>(new SftpSession(ssh, sftp));
}

SftpSession::~SftpSession() { libssh2_sftp_shutdown(sftp_); }

namespace {

const char* sftp_status_text(unsigned long code) {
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

}  // namespace

Err SftpSession::last_error() const {
  std::string text = ssh_.last_error();
  char* msg = nullptr;
  int code = libssh2_session_last_error(ssh_.raw(), &msg, nullptr, 0);
  // A status the server answered is its refusal; anything else is a lost session.
  if (code != LIBSSH2_ERROR_SFTP_PROTOCOL) return err(ErrKind::network, text);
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
  LIBSSH2_CHANNEL* ch = nullptr;
  ~RawChannel() {
    if (ch) {
      libssh2_channel_close(ch);
      libssh2_channel_free(ch);
    }
  }
};

Status write_all(LIBSSH2_CHANNEL* ch, const std::string& b, SshSession& ssh) {
  size_t off = 0;
  while (off < b.size()) {
    ssize_t n = libssh2_channel_write(ch, b.data() + off, b.size() - off);
    if (n < 0) return err(ssh.last_error());
    off += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> read_exact(LIBSSH2_CHANNEL* ch, size_t len, SshSession& ssh) {
  std::string out(len, '\0');
  size_t off = 0;
  while (off < len) {
    ssize_t n = libssh2_channel_read(ch, out.data() + off, len - off);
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
  RawChannel raw;
  raw.ch = libssh2_channel_open_session(ssh.raw());
  if (!raw.ch) return err(ssh.last_error());
  if (libssh2_channel_subsystem(raw.ch, "sftp") != 0) return err(ssh.last_error());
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

// libssh2 pipelines what one write call hands it. Loopback runs fastest with about 1 MiB
// outstanding (libssh2's work per call grows with what is outstanding); a distant server
// needs several MiB to cover its round trip. A store sizes it from the shortest open it
// has seen (one round trip): 256 MiB/s times that, within these bounds.
constexpr size_t kMinWindow = 1 << 20;
constexpr size_t kMaxWindow = 8 << 20;
constexpr double kWindowRate = 256.0 * (1 << 20);
// Reads into the window go in slices, so cancel and the speed limit act within a fraction of it.
constexpr size_t kReadSlice = 256 << 10;
constexpr size_t kRetrieveChunk = 1 << 20;

constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeDir = 0040000;
constexpr unsigned long kTypeLink = 0120000;

bool attrs_say_dir(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (a.permissions & kTypeMask) == kTypeDir;
}

unsigned len_of(const std::string& s) { return static_cast<unsigned>(s.size()); }

// STATs outstanding at once when many paths are resolved together, and the largest answer.
constexpr size_t kStatsInFlight = 32;
constexpr uint32_t kMaxStatAnswer = 256 * 1024;
unsigned len_of_buf(const std::vector<char>& b) { return static_cast<unsigned>(b.size()); }

}  // namespace

std::optional<uint64_t> SftpSession::size(const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (libssh2_sftp_stat_ex(sftp_, path.data(), len_of(path), LIBSSH2_SFTP_STAT, &a) != 0) return std::nullopt;
  if (!(a.flags & LIBSSH2_SFTP_ATTR_SIZE)) return std::nullopt;
  return a.filesize;
}

Status SftpSession::make_folder(const std::string& path) {
  if (libssh2_sftp_mkdir_ex(sftp_, path.data(), len_of(path), 0755) != 0) return last_error();
  return {};
}

Result<std::vector<FileEntry>> SftpSession::list(const std::string& path) {
  LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), 0, 0, LIBSSH2_SFTP_OPENDIR);
  if (!dir) {
    Err e = last_error();
    if (e.kind == ErrKind::refused && libssh2_sftp_last_error(sftp_) == LIBSSH2_FX_NO_SUCH_FILE)
      return err(ErrKind::not_found, lossy_utf8(path) + ": no such folder on this server");
    return e;
  }
  std::vector<FileEntry> items;
  std::vector<char> name(4096);
  while (true) {
    LIBSSH2_SFTP_ATTRIBUTES a{};
    int n = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &a);
    if (n == 0) break;
    if (n < 0) {
      Err e = last_error();
      libssh2_sftp_closedir(dir);
      return e;
    }
    FileEntry e;
    e.name.assign(name.data(), static_cast<size_t>(n));
    if (e.name == "." || e.name == "..") continue;
    e.is_dir = attrs_say_dir(a);
    e.is_link = (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (a.permissions & kTypeMask) == kTypeLink;
    e.size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
    e.modified = (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? uint64_t{a.mtime} * 1000 : 0;
    items.push_back(std::move(e));
  }
  libssh2_sftp_closedir(dir);
  return items;
}

Result<RemoteSession::Resolved> SftpSession::resolve(const std::string& path, bool where) {
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (libssh2_sftp_stat_ex(sftp_, path.data(), len_of(path), LIBSSH2_SFTP_STAT, &a) != 0) {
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
  const int n = libssh2_sftp_symlink_ex(sftp_, path.data(), len_of(path), real.data(), len_of_buf(real),
                                        LIBSSH2_SFTP_REALPATH);
  if (n > 0) r.real.assign(real.data(), static_cast<size_t>(n));
  return r;
}

namespace {

// SFTP version 3 on a channel of its own, for many STATs in flight at once (libssh2 keeps one
// request of a kind outstanding on a channel). Blocking; at most kStatsInFlight requests are
// outstanding, so the answers never fill a window while the requests wait for one.
class StatPipe {
 public:
  explicit StatPipe(LIBSSH2_SESSION* s) : session_(s) {}
  ~StatPipe() {
    if (!ch_) return;
    libssh2_channel_close(ch_);
    libssh2_channel_free(ch_);
  }
  StatPipe(const StatPipe&) = delete;
  StatPipe& operator=(const StatPipe&) = delete;

  bool open() {
    ch_ = libssh2_channel_open_session(session_);
    if (!ch_ || libssh2_channel_subsystem(ch_, "sftp") != 0) return false;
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
      const ssize_t n = libssh2_channel_write(ch_, data.data() + done, data.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool read_exact(char* into, size_t len) {
    for (size_t done = 0; done < len;) {
      const ssize_t n = libssh2_channel_read(ch_, into + done, len - done);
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

  LIBSSH2_SESSION* session_;
  LIBSSH2_CHANNEL* ch_ = nullptr;
};

}  // namespace

std::vector<Result<RemoteSession::Resolved>> SftpSession::resolve_all(const std::vector<std::string>& paths) {
  // A few paths are not worth a channel's opening.
  if (paths.size() < kStatsInFlight) return RemoteSession::resolve_all(paths);
  std::vector<Result<Resolved>> out(paths.size(), Result<Resolved>(err(ErrKind::network, "not asked")));
  std::vector<bool> answered(paths.size(), false);
  {
    StatPipe pipe(ssh_.raw());
    if (pipe.open()) {
      size_t sent = 0, got = 0;
      bool ok = true;
      while (ok && got < paths.size()) {
        while (ok && sent < paths.size() && sent - got < kStatsInFlight) {
          ok = pipe.stat(static_cast<uint32_t>(sent), paths[sent]);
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

TransferStatus SftpSession::store(const std::string& path, uint64_t offset, const ReadFn& read) {
  unsigned long flags = offset > 0 ? (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_APPEND)
                                   : (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  auto open_started = std::chrono::steady_clock::now();
  LIBSSH2_SFTP_HANDLE* fh = libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), flags, 0644, LIBSSH2_SFTP_OPENFILE);
  if (!fh) return TransferError{TransferStep::open, last_error()};
  if (offset > 0) libssh2_sftp_seek64(fh, offset);
  rtt_secs_ =
      std::min(rtt_secs_, std::chrono::duration<double>(std::chrono::steady_clock::now() - open_started).count());
  size_t window =
      static_cast<size_t>(std::clamp(rtt_secs_ * kWindowRate, double(kMinWindow), double(kMaxWindow)));
  // libssh2 keeps in flight the part of one write call's buffer not yet acknowledged and
  // answers as soon as the first of it is; the rest must be handed again at the start of
  // the next call. Topping the buffer up behind that part keeps the pipeline full across
  // chunks instead of draining it at the end of each.
  if (!buf_) buf_.reset(new char[kMaxWindow]);
  char* buf = buf_.get();
  size_t begin = 0, end = 0;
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
    ssize_t w = libssh2_sftp_write(fh, buf + begin, end - begin);
    if (w <= 0) {
      failure = TransferError{TransferStep::remote, last_error()};
      break;
    }
    begin += static_cast<size_t>(w);
  }
  if (libssh2_sftp_close_handle(fh) != 0 && !failure) failure = TransferError{TransferStep::remote, last_error()};
  return failure;
}

TransferStatus SftpSession::retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) {
  LIBSSH2_SFTP_HANDLE* fh = libssh2_sftp_open_ex(sftp_, path.data(), len_of(path), LIBSSH2_FXF_READ, 0,
                                                 LIBSSH2_SFTP_OPENFILE);
  if (!fh) return TransferError{TransferStep::open, last_error()};
  LIBSSH2_SFTP_ATTRIBUTES a{};
  uint64_t total = libssh2_sftp_fstat_ex(fh, &a, 0) == 0 && (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
  TransferStatus failure;
  if (auto st = opened(total); !st) failure = TransferError{TransferStep::local, st.err()};
  std::vector<char> chunk(failure ? 0 : kRetrieveChunk);
  while (!failure) {
    ssize_t n = libssh2_sftp_read(fh, chunk.data(), chunk.size());
    if (n < 0) {
      failure = TransferError{TransferStep::remote, last_error()};
      break;
    }
    if (n == 0) break;
    if (auto st = write(chunk.data(), static_cast<size_t>(n)); !st) failure = TransferError{TransferStep::local, st.err()};
  }
  libssh2_sftp_close_handle(fh);
  return failure;
}

Status SftpSession::rename(const std::string& from, const std::string& to) {
  int rc = libssh2_sftp_rename_ex(sftp_, from.data(), len_of(from), to.data(), len_of(to),
                                  LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                      LIBSSH2_SFTP_RENAME_NATIVE);
  if (rc == 0) return {};
  Err first = last_error();
  // SFTP version 3 servers ignore the overwrite flag and refuse an existing target.
  if (sftp_posix_rename(ssh_, from, to)) return {};
  return first;
}

Status SftpSession::remove_file(const std::string& path) {
  if (libssh2_sftp_unlink_ex(sftp_, path.data(), len_of(path)) != 0) return last_error();
  return {};
}

Status SftpSession::remove_folder(const std::string& path) {
  if (libssh2_sftp_rmdir_ex(sftp_, path.data(), len_of(path)) != 0) return last_error();
  return {};
}

}  // namespace lf::transfer
