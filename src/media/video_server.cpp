#include "media/video_server.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

#include "common/fd.hpp"
#include "common/random_bytes.hpp"
#include "common/os_error.hpp"
#include "context/runtime.hpp"
#include "media/stream_request.hpp"

namespace lf::media {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr size_t kChunk = 8 * 1024 * 1024;
constexpr auto kIdle = std::chrono::seconds(60);

struct Shared {
  uint16_t port = 0;
  std::string host;  // "127.0.0.1:<port>", the only Host answered
  std::string token;
  std::vector<std::string> origins;
};

std::string random_token() { return random_hex(16); }

using Response = http::response<http::empty_body>;

// A connected socket in blocking mode. Its send and receive timeouts are set once per
// connection; they bound every wait, so no timer is armed per read or write.
class SocketStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}

  // A request must arrive whole by this time (checked as its bytes come in).
  void set_deadline(std::chrono::steady_clock::time_point t) { deadline_ = t; }
  // The next write is followed by more (the body): the kernel holds it to fill a segment.
  void set_more(bool more) { more_ = more; }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      const asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      for (;;) {
        const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        if (n > 0) {
          if (std::chrono::steady_clock::now() > deadline_) break;
          ec = {};
          return static_cast<size_t>(n);
        }
        if (n == 0) {
          ec = asio::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
      ec = asio::error::timed_out;
      return 0;
    }
    ec = {};
    return 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class Buffers>
  size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    iovec iov[16];
    size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && count < 16; ++it) {
      const asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      iov[count++] = {const_cast<void*>(b.data()), b.size()};
    }
    if (count == 0) {
      ec = {};
      return 0;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    for (;;) {
      const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | (more_ ? MSG_MORE : 0));
      if (n >= 0) {
        ec = {};
        return static_cast<size_t>(n);
      }
      if (errno == EINTR) continue;
      ec = errno == EAGAIN || errno == EWOULDBLOCK ? beast::error_code(asio::error::timed_out)
                                                   : beast::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    const size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  int native_handle() const { return fd_; }

 private:
  int fd_;
  bool more_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

// What the last opened file turned out to be, so a file asked for again (a player's next
// range) is judged without looking up its real path once more. The inode's change time moves
// with every link, unlink and rename of it, so a renamed or relinked file is judged afresh.
struct Judged {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
  bool video = false;
  std::string_view type;
};

// The path the open descriptor really names, after every link was followed.
std::string real_path_of(int fd) {
  char link[64], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void judge(int fd, const std::string& path, const struct stat& st, Judged& j) {
  if (!j.path.empty() && j.path == path && j.dev == st.st_dev && j.ino == st.st_ino &&
      j.ctime.tv_sec == st.st_ctim.tv_sec && j.ctime.tv_nsec == st.st_ctim.tv_nsec)
    return;
  const std::string real = real_path_of(fd);
  j.path = path;
  j.dev = st.st_dev;
  j.ino = st.st_ino;
  j.ctime = st.st_ctim;
  j.video = !real.empty() && is_video_kind(extension_of(real));
  j.type = video_content_type(real);
}

void add_cors(const Shared& s, const http::request<http::string_body>& req, Response& res) {
  const auto origin = req.find(http::field::origin);
  if (origin == req.end()) return;
  const std::string_view o(origin->value().data(), origin->value().size());
  if (std::find(s.origins.begin(), s.origins.end(), o) == s.origins.end()) return;
  res.set(http::field::access_control_allow_origin, beast::string_view(o.data(), o.size()));
  res.set(http::field::vary, "Origin");
}

template <class Message>
bool send_head(SocketStream& stream, Message& res, bool more = false) {
  beast::error_code ec;
  stream.set_more(more);
  http::write(stream, res, ec);
  stream.set_more(false);
  return !ec;
}

Response simple(http::status st, unsigned version, bool keep_alive) {
  Response res{st, version};
  res.content_length(0);
  res.keep_alive(keep_alive);
  return res;
}

// Answers one request; false when the connection must end.
bool answer(SocketStream& stream, const Shared& s, const http::request<http::string_body>& req, Judged& judged) {
  const unsigned ver = req.version();
  const bool keep = req.keep_alive();
  auto refuse = [&](http::status st) {
    Response res = simple(st, ver, keep);
    add_cors(s, req, res);
    return send_head(stream, res) && keep;
  };

  const std::string_view host(req[http::field::host].data(), req[http::field::host].size());
  if (host != s.host) return refuse(http::status::not_found);

  const std::string_view target(req.target().data(), req.target().size());
  const auto qmark = target.find('?');
  const std::string_view route = target.substr(0, qmark);
  const std::string_view qs = qmark == std::string_view::npos ? std::string_view{} : target.substr(qmark + 1);
  if (route != "/stream") return refuse(http::status::not_found);

  if (req.method() == http::verb::options && req.count(http::field::origin) &&
      req.count(http::field::access_control_request_method)) {
    Response res = simple(http::status::ok, ver, keep);
    add_cors(s, req, res);
    if (res.count(http::field::access_control_allow_origin)) {
      res.set(http::field::access_control_allow_methods, "*");
      res.set(http::field::access_control_allow_headers, "*");
    }
    return send_head(stream, res) && keep;
  }
  const bool head = req.method() == http::verb::head;
  if (req.method() != http::verb::get && !head) return refuse(http::status::method_not_allowed);

  const StreamQuery q = parse_stream_query(qs);
  if (!q.token || q.token->size() != s.token.size() ||
      CRYPTO_memcmp(q.token->data(), s.token.data(), s.token.size()) != 0)
    return refuse(http::status::not_found);
  if (!q.path) {
    http::response<http::string_body> res{http::status::bad_request, ver};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Failed to deserialize query string: missing field `path`";
    res.keep_alive(keep);
    res.prepare_payload();
    return send_head(stream, res) && keep;
  }
  const std::string& path = *q.path;
  if (path.empty() || path.find('\0') != std::string::npos) return refuse(http::status::not_found);

  // Open first, then judge what was opened: the kind and the regular-file test hold for the
  // file itself, whatever links the path goes through. O_NONBLOCK keeps a FIFO from hanging us.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int e = errno;
    const bool missing = e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM || e == ELOOP || e == ENAMETOOLONG;
    return refuse(missing ? http::status::not_found : http::status::internal_server_error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse(http::status::internal_server_error);
  if (!S_ISREG(st.st_mode)) return refuse(http::status::not_found);
  judge(fd.get(), path, st, judged);
  if (!judged.video) return refuse(http::status::not_found);

  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const time_t mtime = st.st_mtim.tv_sec;
  Response res{http::status::ok, ver};
  res.keep_alive(keep);
  res.set(http::field::content_type, beast::string_view(judged.type.data(), judged.type.size()));
  res.set(http::field::accept_ranges, "bytes");
  res.set(http::field::last_modified, http_date(mtime));
  add_cors(s, req, res);

  if (auto ius = req.find(http::field::if_unmodified_since); ius != req.end()) {
    auto t = parse_http_date(std::string_view(ius->value().data(), ius->value().size()));
    if (t && mtime > *t) {
      res.result(http::status::precondition_failed);
      res.content_length(0);
      return send_head(stream, res) && keep;
    }
  }
  if (auto ims = req.find(http::field::if_modified_since); ims != req.end()) {
    auto t = parse_http_date(std::string_view(ims->value().data(), ims->value().size()));
    if (t && mtime <= *t) {
      res.result(http::status::not_modified);
      return send_head(stream, res) && keep;
    }
  }

  uint64_t first = 0, count = size;
  if (auto rh = req.find(http::field::range); rh != req.end()) {
    ByteRange r;
    switch (parse_byte_range(std::string_view(rh->value().data(), rh->value().size()), size, r)) {
      case RangeKind::None:
        break;
      case RangeKind::Unsatisfiable:
        res.result(http::status::range_not_satisfiable);
        res.set(http::field::content_range, "bytes */" + std::to_string(size));
        res.content_length(0);
        return send_head(stream, res) && keep;
      case RangeKind::One:
        res.result(http::status::partial_content);
        res.set(http::field::content_range,
                "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size));
        first = r.first;
        count = r.last - r.first + 1;
        break;
    }
  }
  res.content_length(count);
  if (!send_head(stream, res, !head && count > 0)) return false;
  if (head) return keep;

  // Straight from the page cache to the socket (sendfile); the file is never held in memory.
  // The socket blocks, and its send timeout ends a client that stops taking bytes.
  off_t off = static_cast<off_t>(first);
  uint64_t left = count;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    const ssize_t n = ::sendfile(stream.native_handle(), fd.get(), &off, want);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // the file shrank or failed, the client left or stalled: the promised length cannot be kept
  }
  return keep;
}

// The listener and its threads. Each connection is served by the thread that accepted it,
// from the accept to its last byte; a thread goes back to waiting afterwards, and threads are
// added while none is left waiting. The waiting threads share one epoll set, which wakes the
// one that waited last (the thread just done, its caches warm) rather than the oldest, as a
// blocking accept would; the listener is armed for one wake-up at a time, so no thread wakes
// to a failed accept.
struct Server : std::enable_shared_from_this<Server> {
  Shared cfg;
  int listen_fd = -1;
  int epoll_fd = -1;
  int stop_fd = -1;  // an eventfd, readable once the runtime stops
  std::atomic<int> waiting{0};
  std::atomic<bool> stopping{false};
  std::mutex m;
  std::condition_variable cv;
  int threads = 0;         // guarded by m
  std::vector<int> conns;  // guarded by m: sockets being served, shut down when the runtime stops

  static constexpr int kMaxWaiting = 4;

  ~Server() {
    for (int fd : {listen_fd, epoll_fd, stop_fd})
      if (fd >= 0) ::close(fd);
  }

  bool arm_listener(int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u32 = 0;
    return ::epoll_ctl(epoll_fd, op, listen_fd, &ev) == 0;
  }

  bool watch() {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_fd < 0 || stop_fd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: every waiter sees it
    ev.data.u32 = 1;
    return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, stop_fd, &ev) == 0 && arm_listener(EPOLL_CTL_ADD);
  }

  void add_thread() {
    std::lock_guard lock(m);
    if (stopping) return;
    ++threads;
    try {
      std::thread([self = shared_from_this()] { self->run(); }).detach();
    } catch (const std::system_error&) {
      --threads;  // the threads there are carry on
    }
  }

  void stop() {
    {
      std::lock_guard lock(m);
      stopping = true;
      for (int fd : conns) ::shutdown(fd, SHUT_RDWR);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(stop_fd, &one, sizeof one);  // cannot fail short of overflow
    cv.notify_all();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return threads == 0; });
  }

  void run() {
    // A client that leaves mid-body must not raise SIGPIPE: sendfile has no MSG_NOSIGNAL.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Judged judged;
    while (!stopping) {
      waiting.fetch_add(1);
      epoll_event ev{};
      const int n = ::epoll_wait(epoll_fd, &ev, 1, -1);
      if (n <= 0 || ev.data.u32 != 0 || stopping) {
        waiting.fetch_sub(1);
        continue;
      }
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      const int e = errno;
      if (fd < 0 && (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)) {
        // Out of descriptors and the like: pause before trying again.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(1), [&] { return stopping.load(); });
      }
      arm_listener(EPOLL_CTL_MOD);  // the next connection wakes the next waiter
      const int left_waiting = waiting.fetch_sub(1) - 1;
      if (fd < 0) continue;
      if (left_waiting == 0) add_thread();
      if (!track(fd)) {
        ::close(fd);
        break;
      }
      serve(fd, judged);
      untrack(fd);
      ::close(fd);
      if (waiting.load() >= kMaxWaiting) break;  // enough threads wait already
    }
    std::lock_guard lock(m);
    if (--threads == 0) cv.notify_all();
  }

  bool track(int fd) {
    std::lock_guard lock(m);
    if (stopping) return false;
    conns.push_back(fd);
    return true;
  }
  void untrack(int fd) {
    std::lock_guard lock(m);
    conns.erase(std::find(conns.begin(), conns.end(), fd));
  }

  void serve(int fd, Judged& judged) {
    // The send and receive timeouts come with the socket from the listener.
    SocketStream stream(fd);
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(64 * 1024);
      beast::error_code ec;
      stream.set_deadline(std::chrono::steady_clock::now() + kIdle);
      http::read(stream, buffer, parser, ec);
      if (ec) break;
      if (!answer(stream, cfg, parser.get(), judged)) break;
    }
    ::shutdown(fd, SHUT_WR);
  }
};

}  // namespace

std::string_view video_content_type(std::string_view file_name) {
  const std::string ext = extension_of(file_name);
  if (ext == "mp4") return "video/mp4";
  if (ext == "mov") return "video/quicktime";
  if (ext == "avi") return "video/x-msvideo";
  if (ext == "mkv") return "video/x-matroska";
  if (ext == "webm") return "video/webm";
  if (ext == "m4v") return "video/x-m4v";
  return "application/octet-stream";
}

Result<StreamServer> start_server(Runtime& runtime, std::vector<std::string> allowed_origins) {
  auto server = std::make_shared<Server>();
  server->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listen_fd < 0) return err("Failed to bind the video stream server on 127.0.0.1:0: " + os_error_text(errno));
  // Set once here: every accepted socket starts with the listener's timeouts, which bound
  // each blocking read and write of a connection.
  const timeval idle{static_cast<time_t>(kIdle.count()), 0};
  if (::setsockopt(server->listen_fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle) != 0 ||
      ::setsockopt(server->listen_fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle) != 0)
    return err("Failed to start the video stream server: " + os_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(server->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(server->listen_fd, SOMAXCONN) != 0)
    return err("Failed to bind the video stream server on 127.0.0.1:0: " + os_error_text(errno));
  if (::getsockname(server->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return err("Failed to read the video stream server's address: " + os_error_text(errno));
  if (!server->watch()) return err("Failed to start the video stream server: " + os_error_text(errno));
  Shared& shared = server->cfg;
  shared.port = ntohs(addr.sin_port);
  shared.host = "127.0.0.1:" + std::to_string(shared.port);
  shared.token = random_token();
  if (shared.token.empty()) return err("Failed to make the video stream server's token");
  shared.origins = std::move(allowed_origins);
  // One thread waits from the start; it adds the next when it takes a connection.
  server->add_thread();
  runtime.on_stop([server] { server->stop(); });
  return StreamServer{shared.port, shared.token};
}

}  // namespace lf::media
