/*
 * Makes sure that one process per folder is the running instance, and carries a later start's
 * arguments to it. `claim` loops between trying the file lock and handing its encoded request over
 * the socket, until it gets the lock, gets an "ok" or runs out of patience. The lock decides who
 * is the instance; the socket only carries requests, and only the lock's holder replaces or
 * removes it. After a successful claim, `serve` starts a thread that reads, answers and passes on
 * requests, and `stop_listening` ends that thread before it closes the descriptors the thread
 * uses.
 */
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/fd.hpp"
#include "common/os_error.hpp"

namespace lf {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// The length is spelled out because the text ends in a NUL that belongs to it: 20 characters and
// the NUL make 21. Built from the literal alone, the view would stop before the NUL.
constexpr std::string_view kMagic{"lumenfold-instance-1\0", 21};
// 1,048,576 bytes, magic and separators included. `claim` checks it before sending and
// `read_request` checks it again while receiving.
constexpr size_t kMaxRequest = 1 << 20;

// The socket's address; a folder too long for sun_path is reached through its descriptor.
sockaddr_un socket_address(const std::string& dir, int dir_fd) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = dir + "/" + kSocketName;
  // The `>=` keeps room for the terminating NUL that the copy below includes. The /proc form names
  // this process's own descriptor, so the address works only while `dir_fd` stays open.
  if (path.size() >= sizeof a.sun_path) path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// Every field ends in a NUL, with the startup id first, even when it is empty. An empty id and the
// argument "--minimized" give 21 + 1 + 12 = 34 bytes.
std::string encode(const SecondStart& r) {
  std::string out(kMagic);
  out.append(r.startup_id).push_back('\0');
  for (const auto& a : r.args) out.append(a).push_back('\0');
  return out;
}

std::optional<SecondStart> decode(const std::string& text) {
  // An empty text already fails the comparison, so `back()` is not reached for it. The closing NUL
  // guarantees that each `find` below succeeds and `end` is never npos.
  if (text.compare(0, kMagic.size(), kMagic) != 0 || text.back() != '\0') return std::nullopt;
  SecondStart r;
  size_t at = kMagic.size();
  bool first = true;
  while (at < text.size()) {
    const size_t end = text.find('\0', at);
    std::string part = text.substr(at, end - at);
    if (first) r.startup_id = std::move(part);
    else r.args.push_back(std::move(part));
    first = false;
    at = end + 1;
  }
  // The magic alone has no startup id field, so it is not a request. No arguments after the id is
  // fine.
  if (first) return std::nullopt;
  return r;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A stream socket may take only part of the data, so the loop sends what is left. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits until `fd` is readable or the time is up.
bool readable_within(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Worked out anew on each pass, so interrupted polls do not stretch the wait past `until`.
    // Less than a whole millisecond left counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Hands the request to the holder of the lock; true once it answered that it took it.
bool hand_over(const sockaddr_un& address, const std::string& message, std::chrono::steady_clock::time_point until) {
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return false;
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  // The format carries no total length: the reader takes the end of the stream as the end of the
  // request, which is why the sending side is shut right after this.
  if (!write_all(s.get(), message)) return false;
  ::shutdown(s.get(), SHUT_WR);
  // The holder answers from its main loop, which may still be starting.
  std::string reply;
  char buf[16];
  // The three bytes of "ok\n" may arrive in pieces. A holder that closes without answering leaves
  // the reply short, which counts as not taken, and `claim` tries again.
  while (reply.size() < 3 && readable_within(s.get(), until)) {
    const ssize_t n = ::recv(s.get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply == "ok\n";
}

}  // namespace

// Listening stops first, while the lock is still held and the folder descriptor is open: the
// socket's name is removed through that descriptor, and no successor can have put its own socket
// there yet.
SingleInstance::~SingleInstance() {
  stop_listening();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& dir, const SecondStart& request,
                                                              std::chrono::milliseconds patience) {
  const auto cannot_use = [&] { return err("The configuration folder " + dir + " cannot be used: " + last_os_error()); };
  const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return cannot_use();
  const int lock_fd = ::openat(dir_fd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    // The error text is made before the close, which could change errno.
    auto e = cannot_use();
    ::close(dir_fd);
    return e;
  }
  // From here the object owns both descriptors, so every later return that drops it closes them
  // and with them gives up the lock.
  std::unique_ptr<SingleInstance> self(new SingleInstance(lock_fd, dir_fd, dir));
  const sockaddr_un address = socket_address(dir, dir_fd);
  const std::string message = encode(request);
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The lock is tried again before each hand-over, so when a closing holder ends, this start
    // takes its place instead of failing.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return cannot_use();
    if (message.size() > kMaxRequest)
      return err("Lumenfold is already running with the configuration folder " + dir +
                 ", and the arguments of this start are too long to hand to it (more than 1 MiB).");
    if (hand_over(address, message, until)) return std::unique_ptr<SingleInstance>();
    if (std::chrono::steady_clock::now() >= until)
      return err("Lumenfold is already running with the configuration folder " + dir + ", but it does not answer.");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The one instance: a socket left by a program that ended without removing it goes first.
  if (::unlinkat(dir_fd, kSocketName, 0) != 0 && errno != ENOENT) return cannot_use();
  // bind fails on a name that exists, hence the removal above; it is done only with the lock held,
  // so it cannot take away a live holder's socket. Non-blocking, so that accept does not hang when
  // a caller has gone between poll and accept.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0)
    return cannot_use();
  self->listen_fd_ = listener.release();
  return self;
}

namespace {

// One connection's request, read within `until` (nothing when it does not arrive whole in time,
// is too long or malformed); answered "ok" once taken. `wake` ends the wait early.
std::optional<SecondStart> read_request(int fd, int wake, std::chrono::steady_clock::time_point until) {
  std::string text;
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // The cast above drops fractions of a millisecond; the added one lets the wait reach the
    // deadline instead of waking just short of it.
    const int r = ::poll(p, 2, static_cast<int>(left.count()) + 1);
    if (r < 0 && errno == EINTR) continue;
    // The wake descriptor is looked at before the data, so stopping wins over a request that is
    // still arriving. That caller gets no "ok" and keeps trying.
    if (r < 0 || p[1].revents) return std::nullopt;
    if (r == 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the caller shut its side: the request is whole
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxRequest) return std::nullopt;
  }
  auto request = text.empty() ? std::nullopt : decode(text);
  // Three bytes fit any socket buffer; a caller that does not read them only loses its answer.
  if (request) ::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  return request;
}

}  // namespace

void SingleInstance::serve(std::function<void(SecondStart)> on_request, std::chrono::milliseconds bound) {
  if (listen_fd_ < 0 || server_.joinable()) return;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return;
  // The thread works on copies of the descriptors and never touches the object. They stay valid
  // because `stop_listening` joins the thread before closing them.
  server_ = std::thread([listener = listen_fd_, wake = wake_fd_, bound, on_request = std::move(on_request)] {
    for (;;) {
      pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      Fd c(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!c.ok()) continue;
      if (auto request = read_request(c.get(), wake, std::chrono::steady_clock::now() + bound))
        on_request(std::move(*request));
    }
  });
}

// Must not be called from `on_request`, which runs on the thread joined here. A second call finds
// nothing to join or close and does nothing. The lock stays held until the destructor.
void SingleInstance::stop_listening() {
  if (server_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);  // cannot fail for a fresh eventfd
    server_.join();
  }
  if (wake_fd_ >= 0) {
    ::close(wake_fd_);
    wake_fd_ = -1;
  }
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);
  listen_fd_ = -1;
  ::unlinkat(dir_fd_, kSocketName, 0);
}

}  // namespace lf
