#include "media/video_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ascii.hpp"
#include "common/fd.hpp"
#include "common/url_text.hpp"
#include "context/runtime.hpp"

namespace lf::media {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr size_t kChunk = 1024 * 1024;
constexpr auto kIdle = std::chrono::seconds(60);

struct Shared {
  uint16_t port = 0;
  std::string host;  // "127.0.0.1:<port>", the only Host answered
  std::string token;
  std::vector<std::string> origins;
};

std::string random_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

struct Query {
  std::optional<std::string> path, token;
};

Query parse_query(std::string_view q) {
  Query out;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string key = percent_decode(pair.substr(0, eq), true);
    const std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    // The first occurrence wins; a repeated key cannot smuggle in another path.
    if (key == "path" && !out.path) out.path = value;
    else if (key == "token" && !out.token) out.token = value;
  }
  return out;
}

std::string extension_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(base.substr(dot + 1));
}

bool is_video_kind(const std::string& ext) {
  static const char* kinds[] = {"mp4", "mov", "avi", "mkv", "webm", "m4v", "ogg"};
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

std::string http_date(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<time_t> parse_http_date(std::string_view s) {
  struct tm tm {};
  const std::string text(s);
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return std::nullopt;
  return timegm(&tm);
}

struct Range {
  uint64_t first = 0, last = 0;
};
enum class RangeKind { None, One, Unsatisfiable };

bool parse_u64(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One byte range of a "bytes=" header; several ranges are refused like an unsatisfiable one.
RangeKind parse_range(std::string_view header, uint64_t size, Range& out) {
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return RangeKind::None;  // another unit: serve the whole file
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return RangeKind::Unsatisfiable;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeKind::Unsatisfiable;
  const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  uint64_t x = 0, y = 0;
  if (a.empty()) {  // suffix range: the last y bytes
    if (!parse_u64(b, y) || y == 0 || size == 0) return RangeKind::Unsatisfiable;
    out = {size - std::min(y, size), size - 1};
    return RangeKind::One;
  }
  if (!parse_u64(a, x) || x >= size) return RangeKind::Unsatisfiable;
  if (b.empty()) y = size - 1;
  else if (!parse_u64(b, y) || y < x) return RangeKind::Unsatisfiable;
  out = {x, std::min(y, size - 1)};
  return RangeKind::One;
}

using Response = http::response<http::empty_body>;

// The path the open descriptor really names, after every link was followed.
std::string real_path_of(int fd) {
  char link[64], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void add_cors(const Shared& s, const http::request<http::string_body>& req, Response& res) {
  const auto origin = req.find(http::field::origin);
  if (origin == req.end()) return;
  const std::string_view o(origin->value().data(), origin->value().size());
  if (std::find(s.origins.begin(), s.origins.end(), o) == s.origins.end()) return;
  res.set(http::field::access_control_allow_origin, beast::string_view(o.data(), o.size()));
  res.set(http::field::vary, "Origin");
}

awaitable<bool> send_head(beast::tcp_stream& stream, Response& res) {
  beast::error_code ec;
  stream.expires_after(kIdle);
  co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

Response simple(http::status st, unsigned version, bool keep_alive) {
  Response res{st, version};
  res.content_length(0);
  res.keep_alive(keep_alive);
  return res;
}

// Answers one request; false when the connection must end.
awaitable<bool> answer(beast::tcp_stream& stream, const Shared& s, const http::request<http::string_body>& req) {
  const unsigned ver = req.version();
  const bool keep = req.keep_alive();
  auto refuse = [&](http::status st) -> awaitable<bool> {
    Response res = simple(st, ver, keep);
    add_cors(s, req, res);
    co_return co_await send_head(stream, res) && keep;
  };

  const std::string_view host(req[http::field::host].data(), req[http::field::host].size());
  if (host != s.host) co_return co_await refuse(http::status::not_found);

  const std::string_view target(req.target().data(), req.target().size());
  const auto qmark = target.find('?');
  const std::string_view route = target.substr(0, qmark);
  const std::string_view qs = qmark == std::string_view::npos ? std::string_view{} : target.substr(qmark + 1);
  if (route != "/stream") co_return co_await refuse(http::status::not_found);

  if (req.method() == http::verb::options && req.count(http::field::origin) &&
      req.count(http::field::access_control_request_method)) {
    Response res = simple(http::status::ok, ver, keep);
    add_cors(s, req, res);
    if (res.count(http::field::access_control_allow_origin)) {
      res.set(http::field::access_control_allow_methods, "*");
      res.set(http::field::access_control_allow_headers, "*");
    }
    co_return co_await send_head(stream, res) && keep;
  }
  const bool head = req.method() == http::verb::head;
  if (req.method() != http::verb::get && !head) co_return co_await refuse(http::status::method_not_allowed);

  const Query q = parse_query(qs);
  if (!q.token || q.token->size() != s.token.size() ||
      CRYPTO_memcmp(q.token->data(), s.token.data(), s.token.size()) != 0)
    co_return co_await refuse(http::status::not_found);
  if (!q.path) {
    http::response<http::string_body> res{http::status::bad_request, ver};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Failed to deserialize query string: missing field `path`";
    res.keep_alive(keep);
    res.prepare_payload();
    beast::error_code ec;
    stream.expires_after(kIdle);
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    co_return !ec && keep;
  }
  const std::string& path = *q.path;
  if (path.empty() || path.find('\0') != std::string::npos) co_return co_await refuse(http::status::not_found);

  // Open first, then judge what was opened: the kind and the regular-file test hold for the
  // file itself, whatever links the path goes through. O_NONBLOCK keeps a FIFO from hanging us.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int e = errno;
    const bool missing = e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM || e == ELOOP || e == ENAMETOOLONG;
    co_return co_await refuse(missing ? http::status::not_found : http::status::internal_server_error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) co_return co_await refuse(http::status::internal_server_error);
  const std::string real = real_path_of(fd.get());
  if (!S_ISREG(st.st_mode) || real.empty() || !is_video_kind(extension_of(real)))
    co_return co_await refuse(http::status::not_found);

  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const time_t mtime = st.st_mtim.tv_sec;
  Response res{http::status::ok, ver};
  res.keep_alive(keep);
  { const auto ct = video_content_type(real); res.set(http::field::content_type, beast::string_view(ct.data(), ct.size())); }
  res.set(http::field::accept_ranges, "bytes");
  res.set(http::field::last_modified, http_date(mtime));
  add_cors(s, req, res);

  if (auto ius = req.find(http::field::if_unmodified_since); ius != req.end()) {
    auto t = parse_http_date(std::string_view(ius->value().data(), ius->value().size()));
    if (t && mtime > *t) {
      res.result(http::status::precondition_failed);
      res.content_length(0);
      co_return co_await send_head(stream, res) && keep;
    }
  }
  if (auto ims = req.find(http::field::if_modified_since); ims != req.end()) {
    auto t = parse_http_date(std::string_view(ims->value().data(), ims->value().size()));
    if (t && mtime <= *t) {
      res.result(http::status::not_modified);
      co_return co_await send_head(stream, res) && keep;
    }
  }

  uint64_t first = 0, count = size;
  if (auto rh = req.find(http::field::range); rh != req.end()) {
    Range r;
    switch (parse_range(std::string_view(rh->value().data(), rh->value().size()), size, r)) {
      case RangeKind::None:
        break;
      case RangeKind::Unsatisfiable:
        res.result(http::status::range_not_satisfiable);
        res.set(http::field::content_range, "bytes */" + std::to_string(size));
        res.content_length(0);
        co_return co_await send_head(stream, res) && keep;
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
  if (!co_await send_head(stream, res)) co_return false;
  if (head) co_return keep;

  // The body goes out in chunks as the client takes them, straight from the page cache to the
  // socket (sendfile); the file is never held in memory.
  auto& sock = stream.socket();
  sock.native_non_blocking(true);
  off_t off = static_cast<off_t>(first);
  uint64_t left = count;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    const ssize_t n = ::sendfile(sock.native_handle(), fd.get(), &off, want);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Wait until the client takes more, but not for ever.
      asio::steady_timer idle(sock.get_executor(), kIdle);
      idle.async_wait([&sock](boost::system::error_code e) {
        if (!e) sock.cancel();
      });
      beast::error_code ec;
      co_await sock.async_wait(tcp::socket::wait_write, asio::redirect_error(use_awaitable, ec));
      idle.cancel();
      if (ec) co_return false;
      continue;
    }
    co_return false;  // the file shrank or failed, or the client left: the promised length cannot be kept
  }
  co_return keep;
}

awaitable<void> serve(std::shared_ptr<const Shared> s, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    beast::error_code ec;
    stream.expires_after(kIdle);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    if (!co_await answer(stream, *s, parser.get())) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> accept_loop(std::shared_ptr<const Shared> s, std::shared_ptr<tcp::acceptor> acceptor) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
    if (!ec) {
      asio::co_spawn(ex, serve(s, std::move(socket)), asio::detached);
      continue;
    }
    if (ec == asio::error::connection_aborted || ec == asio::error::connection_refused ||
        ec == asio::error::connection_reset)
      continue;
    // Out of descriptors and the like: pause before trying again.
    asio::steady_timer pause(ex, std::chrono::seconds(1));
    co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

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
  boost::system::error_code ec;
  auto acceptor = std::make_shared<tcp::acceptor>(runtime.io());
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err("Failed to bind the video stream server on 127.0.0.1:0: " + ec.message());
  const auto local = acceptor->local_endpoint(ec);
  if (ec) return err("Failed to read the video stream server's address: " + ec.message());
  auto shared = std::make_shared<Shared>();
  shared->port = local.port();
  shared->host = "127.0.0.1:" + std::to_string(local.port());
  shared->token = random_token();
  if (shared->token.empty()) return err("Failed to make the video stream server's token");
  shared->origins = std::move(allowed_origins);
  asio::co_spawn(runtime.io(), accept_loop(shared, acceptor), asio::detached);
  return StreamServer{shared->port, shared->token};
}

}  // namespace lf::media
