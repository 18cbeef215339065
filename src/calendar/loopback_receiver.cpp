/*
 * Runs a single-threaded Boost.Asio loop that takes local connections until one brings the sign-in
 * redirect, the time limit passes or accepting fails. receive_sign_in_redirect listens, opens the
 * browser and starts serve, which gives each socket its own serve_one coroutine. They share one
 * Wait on the stack of receive_sign_in_redirect, needing no lock because io.run drives them all on
 * the calling thread. Whoever ends the wait calls finish, which closes the sockets so that pending
 * operations complete and io.run can return.
 */
#include "calendar/loopback_receiver.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "common/url_text.hpp"
#include "common/utf8.hpp"

namespace lf::calendar {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// There is no Content-Length, so the browser takes the closing of the connection as the end of the
// page; serve_one must close the socket after writing it.
const std::string_view kSignInClosingPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Auth Success</title><style>body {font-family: sans-serif; display: flex; "
    "flex-direction: column; align-items: center; justify-content: center; height: 100vh; "
    "background-color: #1e1e1e; color: #fff }</style></head><body><h2>Authentication Successful!</h2>"
    "<p>You can safely close this tab and return to the app.</p><script>setTimeout(() => window.close(), "
    "2000)</script></body></html>";

namespace {

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Runs of whitespace count as one break: "GET /?token=abc HTTP/1.1" gives three words. The casts
// are needed because std::isspace is undefined for negative char values.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string first_line(std::string_view bytes) {
  std::string line(bytes.substr(0, bytes.find('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return lossy_utf8(line);
}

// State of one wait. An empty `outcome` with `timed_out` false means it is still running;
// `outcome` holds either the redirect's target or an accept error.
struct Wait {
  std::optional<Result<std::string>> outcome;
  bool timed_out = false;
  // The connections being served, oldest first; closed all at once when the wait ends.
  std::list<std::shared_ptr<tcp::socket>> open;
};

// Closing cancels the socket's pending reads and writes, which wakes the coroutine waiting on
// them. The error_code overload keeps a failed close from throwing.
void close_socket(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

// Ends the wait: no connection is accepted or served any more.
void finish(tcp::acceptor& acceptor, asio::steady_timer& limit, Wait& wait) {
  boost::system::error_code ignored;
  acceptor.close(ignored);
  // The cancelled timer's handler runs with an error and returns without setting timed_out.
  limit.cancel();
  // Entries stay in the list here; each serve_one removes its own when it resumes.
  for (auto& s : wait.open) close_socket(*s);
}

// One connection, with its own time limit: a slow or silent client holds up no other.
awaitable<void> serve_one(std::shared_ptr<tcp::socket> socket, tcp::acceptor& acceptor, asio::steady_timer& limit,
                          const ReceiverLimits& limits, Wait& wait) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer cutoff(ex, limits.read);
  // The handler holds its own shared_ptr, so the socket is still alive if it runs after the
  // coroutine has ended.
  cutoff.async_wait([socket](boost::system::error_code e) {
    if (!e) close_socket(*socket);
  });
  boost::system::error_code ec;
  std::string bytes;
  // The request line may come in pieces; a client that never ends it is cut off.
  co_await asio::async_read_until(*socket, asio::dynamic_buffer(bytes, limits.max_line), '\n',
                                  asio::redirect_error(use_awaitable, ec));
  // A timeout, a disconnect or a line that outgrows max_line leaves this false, and the request is
  // not examined.
  const bool complete = !ec && bytes.find('\n') != std::string::npos;
  const std::string line = complete ? first_line(bytes) : std::string();
  const bool redirect = complete && !wait.outcome && is_sign_in_redirect(line);
  // The cutoff, an eviction in serve or finish may have closed the socket during the read; there
  // is then nobody to answer.
  if (socket->is_open()) {
    boost::system::error_code ignored;
    const std::string_view answer = redirect ? kSignInClosingPage : kNotFound;
    // The page is written before the outcome is set, because finish closes the listed sockets,
    // this one included, and would cut the page off.
    co_await asio::async_write(*socket, asio::buffer(answer.data(), answer.size()),
                               asio::redirect_error(use_awaitable, ignored));
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    close_socket(*socket);
  }
  cutoff.cancel();
  // serve may already have dropped this entry to make room, so not finding it is normal.
  if (auto self = std::find(wait.open.begin(), wait.open.end(), socket); self != wait.open.end()) wait.open.erase(self);
  // Checked again because another redirect may have finished during the write; the first to get
  // here wins.
  if (redirect && !wait.outcome) {
    const auto w = words(line);
    // Keeps the target still encoded: "GET /?token=abc HTTP/1.1" yields "/?token=abc".
    wait.outcome = w.size() > 1 ? w[1] : std::string();
    finish(acceptor, limit, wait);
  }
}

awaitable<void> serve(tcp::acceptor& acceptor, asio::steady_timer& limit, const ReceiverLimits& limits, Wait& wait) {
  auto ex = co_await asio::this_coro::executor;
  while (!wait.outcome && !wait.timed_out) {
    boost::system::error_code ec;
    auto socket = std::make_shared<tcp::socket>(co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec)));
    // finish closes the acceptor, so a pending accept resumes with an error. Leaving first keeps a
    // timeout from being recorded as an accept failure.
    if (wait.outcome || wait.timed_out) co_return;
    if (ec) {
      wait.outcome = err(ErrKind::network, "Failed to accept connection: " + ec.message());
      finish(acceptor, limit, wait);
      co_return;
    }
    // Past the bound the oldest connection gives way, so a flood cannot use up the descriptors.
    if (wait.open.size() >= limits.max_connections) {
      // The evicted connection's coroutine wakes with an error and ends by itself.
      close_socket(*wait.open.front());
      wait.open.pop_front();
    }
    // Listed before its coroutine starts, so finish can reach it from the outset.
    wait.open.push_back(socket);
    asio::co_spawn(ex, serve_one(socket, acceptor, limit, limits, wait), asio::detached);
  }
}

}  // namespace

namespace {

// Rejects spaces, control characters, DEL and non-ASCII bytes, whether char is signed or not.
bool is_token_text(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char ch) { return ch > ' ' && ch < 0x7f; });
}

}  // namespace

// "GET /cb?a=1&token=abc" passes. "GET /?token=&token=abc" fails because the first token decides,
// and "GET /?token" fails for want of a value.
bool is_sign_in_redirect(std::string_view request_line) {
  const auto w = words(request_line);
  if (w.size() < 2 || w[0] != "GET") return false;
  const auto q = w[1].find('?');
  if (q == std::string::npos) return false;
  std::string_view query = std::string_view(w[1]).substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // The first token is the one the page reads; a refresh token is never empty and is visible ASCII.
    if (percent_decode(pair.substr(0, eq), true) == "token")
      return eq != std::string_view::npos && is_token_text(percent_decode(pair.substr(eq + 1), true));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

Result<std::string> receive_sign_in_redirect(const std::function<Status()>& open_browser, const ReceiverLimits& limits) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), limits.port);
  boost::system::error_code ec;
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err(ErrKind::network, "Failed to bind to port " + std::to_string(limits.port) + ": " + ec.message());
  // The port is already listening, so a redirect that arrives before io.run starts waits in the
  // backlog. If binding fails, the browser is never opened.
  if (auto opened = open_browser(); !opened) return opened.err();

  Wait wait;
  asio::steady_timer limit(io, limits.wait);
  limit.async_wait([&](boost::system::error_code e) {
    if (e) return;
    wait.timed_out = true;
    finish(acceptor, limit, wait);
  });
  asio::co_spawn(io, serve(acceptor, limit, limits, wait), asio::detached);
  // Blocks until the accept loop, the connections and the timers are all done, so the locals they
  // hold by reference outlive them.
  io.run();
  // An outcome beats the timeout: if the limit passes while the closing page is being written,
  // serve_one still stores the redirect and the sign-in counts.
  if (wait.timed_out && !wait.outcome) return err(ErrKind::timeout, "Authentication timed out after 5 minutes.");
  if (!wait.outcome) return err("The sign-in receiver stopped without an answer");
  return std::move(*wait.outcome);
}

}  // namespace lf::calendar
