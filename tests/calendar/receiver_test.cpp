// start_oauth_loopback through the real dispatcher, with raw sockets as the browser and a
// stand-in opener on PATH. Every wait is bounded: a receiver that never answers fails the test
// within seconds and is ended, so it never holds the fixed port.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "calendar/loopback_receiver.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;

namespace {

const std::chrono::milliseconds kBound = lf::test::scaled(5s);  // the longest any step of these tests waits

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const timeval tv{static_cast<time_t>(kBound.count() / 1000), static_cast<suseconds_t>(kBound.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

int connect_receiver() { return connect_to(3456); }

// Reads to the end of the answer; "<timed out>" when the peer neither answers nor closes in time.
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return out + "<timed out>";
    return out;  // closed (or reset)
  }
}

// Sends the pieces with a pause between them and reads the answer to its end.
std::string raw_request(const std::vector<std::string>& pieces, uint16_t port = 3456) {
  const int fd = connect_to(port);
  if (fd < 0) return "no connection";
  for (const auto& p : pieces) {
    ::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
    if (pieces.size() > 1) std::this_thread::sleep_for(100ms);
  }
  std::string out = read_to_end(fd);
  ::close(fd);
  return out;
}

// A request as a browser sends it.
std::string http(const std::string& method, const std::string& target, const std::string& body = {}) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:3456\r\nUser-Agent: test\r\n";
  if (!body.empty())
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return raw_request({req + "\r\n" + body});
}

bool is_404(const std::string& answer) { return answer.rfind("HTTP/1.1 404 Not Found\r\n", 0) == 0; }

long lines_in(const std::string& path) {
  const std::string text = read_file(path);
  return std::count(text.begin(), text.end(), '\n');
}

// Ends a receiver that is still waiting (the test failed before its redirect).
void end_waiting_receiver() { (void)raw_request({"GET /?token=end-of-test HTTP/1.1\r\n\r\n"}); }

struct Receiver {
  explicit Receiver(Dispatcher& d, const std::string& url) {
    auto done = std::make_shared<std::promise<Answer>>();
    answer = done->get_future();
    d.handle(Call{"start_oauth_loopback", Json{{"authUrl", url}}, false, [done](Answer a) { done->set_value(std::move(a)); }});
  }
  ~Receiver() {
    if (answer.valid() && answer.wait_for(0s) == std::future_status::timeout) {
      end_waiting_receiver();
      answer.wait_for(kBound);
    }
  }
  // The answer, or a failure after the bound.
  Answer get() {
    if (answer.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "start_oauth_loopback did not answer within " << kBound.count() << " ms";
      end_waiting_receiver();
      if (answer.wait_for(kBound) != std::future_status::ready) return Answer::failure("<no answer>");
    }
    return answer.get();
  }
  std::future<Answer> answer;
};

// The opener stand-in and a core assembled with it on PATH.
struct SignInRig {
  SignInRig() {
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + bin.path() + "/opened\"\nexit 0\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
    char arg0[] = "lumenfold";
    char* argv[] = {arg0, nullptr};
    core = assemble_core(1, argv);
  }
  ~SignInRig() { ::setenv("PATH", old_path.c_str(), 1); }
  // Whether the opener has run `lines` times within the bound.
  bool opened(size_t lines) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (lines_in(bin / "opened") < long(lines)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  TempDir bin;
  std::string old_path;
  std::unique_ptr<Core> core;
};

}  // namespace

TEST(SignInReceiver, StrayRequestsGet404UntilTheRedirectArrives) {
  EXPECT_EQ(calendar::kSignInClosingPage.size(), 445u);
  SignInRig rig;
  TempDir& bin = rig.bin;
  auto& core = rig.core;

  {
    Receiver r(*core->dispatcher, "https://notify.example/auth/google?user=m&flow=loopback");
    ASSERT_TRUE(rig.opened(1));  // the browser is opened once the port is bound
    EXPECT_EQ(read_file(bin / "opened"), "https://notify.example/auth/google?user=m&flow=loopback\n");
    EXPECT_PRED1(is_404, http("POST", "/?token=t", "token=t"));
    EXPECT_PRED1(is_404, http("GET", "/favicon.ico"));
    EXPECT_PRED1(is_404, http("GET", "/?access=a&email=e"));  // no token key
    EXPECT_PRED1(is_404, http("GET", "/?token="));             // an empty token
    EXPECT_PRED1(is_404, http("GET", "/?token=%20&access=a&email=e"));
    EXPECT_PRED1(is_404, raw_request({"HELLO\r\n"}));
    ASSERT_EQ(r.answer.wait_for(0s), std::future_status::timeout);  // still waiting
    EXPECT_EQ(http("GET", "/?token=t&access=a&email=e"), calendar::kSignInClosingPage);
    const Answer a = r.get();
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "/?token=t&access=a&email=e");
  }
  {
    // A request line that arrives in pieces is read to its end; the page comes back whole.
    Receiver r(*core->dispatcher, "https://notify.example/auth/google?user=m&flow=loopback");
    ASSERT_TRUE(rig.opened(2));
    EXPECT_EQ(raw_request({"GET /?tok", "en=t%2Fx&access=a HTTP/1.1\r", "\nHost: localhost\r\n\r\n"}),
              calendar::kSignInClosingPage);
    const Answer a = r.get();
    EXPECT_EQ(a.value, "/?token=t%2Fx&access=a");
  }
  {
    // Port 3456 taken: nothing is opened.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(3456);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // the earlier rounds left TIME_WAIT behind
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    Receiver r(*core->dispatcher, "https://notify.example/x");
    const Answer a = r.get();
    EXPECT_EQ(a.error, "Failed to bind to port 3456: Address already in use");
    ::close(fd);
    EXPECT_EQ(lines_in(bin / "opened"), 2);
  }
  {
    // The opener fails: its text alone, and the port is free again.
    ::setenv("PATH", (bin / "none").c_str(), 1);
    Receiver r(*core->dispatcher, "https://notify.example/x");
    EXPECT_EQ(r.get().error, "No such file or directory (os error 2)");
    Receiver refused(*core->dispatcher, "-option");
    EXPECT_EQ(refused.get().error,
              "Refused to open the address: only web, mail, phone and app addresses can be opened");
    EXPECT_EQ(connect_receiver(), -1);
  }
}

// Connections that never finish their request line are served beside the redirect, not before it.
TEST(SignInReceiver, IdleConnectionsNeverHoldOffTheRedirect) {
  SignInRig rig;
  Receiver r(*rig.core->dispatcher, "https://notify.example/auth/google?user=m&flow=loopback");
  ASSERT_TRUE(rig.opened(1));
  // Closed before the receiver is ended, should the test fail while it still waits.
  struct Idle {
    std::vector<int> fds;
    ~Idle() {
      for (const int fd : fds) ::close(fd);
    }
  } idle_set;
  std::vector<int>& idle = idle_set.fds;
  for (int i = 0; i < 50; ++i) {
    const int fd = connect_receiver();
    ASSERT_GE(fd, 0);
    if (i % 2 == 0) ::send(fd, "GET /?tok", 9, MSG_NOSIGNAL);  // half a request line; the others send nothing
    idle.push_back(fd);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::string page = http("GET", "/?token=t&access=a&email=e");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(page, calendar::kSignInClosingPage);
  EXPECT_LT(took, 1s) << "the redirect waited behind the idle connections";
  const Answer a = r.get();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "/?token=t&access=a&email=e");
  // Once the redirect is in, the waiting connections are closed rather than left open.
  for (const int fd : idle) {
    const std::string rest = read_to_end(fd);
    EXPECT_EQ(rest.find("<timed out>"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("200 OK"), std::string::npos);
  }
}

// Each connection has its own limit, and past the bound of connections the oldest gives way.
TEST(SignInReceiver, EachConnectionHasItsOwnLimit) {
  calendar::ReceiverLimits limits;
  limits.port = free_port();
  limits.wait = 20s;
  limits.read = 1500ms;
  limits.max_connections = 4;
  auto done = std::async(std::launch::async, [&] { return calendar::receive_sign_in_redirect([] { return Status{}; }, limits); });
  // The port is bound before the opener runs; wait until it takes connections.
  int first = -1;
  for (auto until = std::chrono::steady_clock::now() + kBound; first < 0 && std::chrono::steady_clock::now() < until;)
    if ((first = connect_to(limits.port)) < 0) std::this_thread::sleep_for(10ms);
  ASSERT_GE(first, 0);
  // A silent client is cut off after its own limit, with nothing answered.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(read_to_end(first), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  ::close(first);
  // Six silent clients against a bound of four: the two oldest are closed at once.
  std::vector<int> fds;
  for (int i = 0; i < 6; ++i) {
    fds.push_back(connect_to(limits.port));
    ASSERT_GE(fds.back(), 0);
  }
  // The receiver accepts them in turn; by the sixth, the first two have been dropped (well
  // before their own limit), the newest is still served.
  pollfd oldest{fds[1], POLLIN, 0}, newest{fds[5], POLLIN, 0};
  EXPECT_EQ(::poll(&oldest, 1, 1000), 1) << "the second connection is still open";
  EXPECT_EQ(::poll(&newest, 1, 0), 0) << "the newest connection was closed";
  EXPECT_EQ(raw_request({"GET /?token=x HTTP/1.1\r\n\r\n"}, limits.port), calendar::kSignInClosingPage);
  ASSERT_EQ(done.wait_for(kBound), std::future_status::ready);
  auto got = done.get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "/?token=x");
  for (const int fd : fds) ::close(fd);
}

TEST(SignInReceiver, OnlyAGetWithATokenIsTheRedirect) {
  struct Case {
    const char* line;
    bool redirect;
  } cases[] = {
      {"GET /?token=t&access=a&email=e HTTP/1.1", true},
      {"GET /callback?x=1&token=1%2F%2F0gAb-c_d.e HTTP/1.1", true},
      {"GET /?to%6Ben=t HTTP/1.1", true},
      {"GET /?token= HTTP/1.1", false},
      {"GET /?token HTTP/1.1", false},
      {"GET /?token=&token=t HTTP/1.1", false},
      {"GET /callback?x=1&token=&access=a&email=e HTTP/1.1", false},
      {"GET /?token=a+b HTTP/1.1", false},
      {"GET /?token=%00 HTTP/1.1", false},
      {"GET /?token=%0D%0A HTTP/1.1", false},
      {"GET /?token=%C3%A9 HTTP/1.1", false},
      {"GET /?tokens=t HTTP/1.1", false},
      {"GET /token?x=1 HTTP/1.1", false},
      {"POST /?token=t HTTP/1.1", false},
      {"get /?token=t HTTP/1.1", false},
      {"GET", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(calendar::is_sign_in_redirect(c.line), c.redirect) << c.line;
}
