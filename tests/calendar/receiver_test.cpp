// start_oauth_loopback through the real dispatcher, with curl and raw sockets as the browser
// and a stand-in opener on PATH. One test: the receiver's port is fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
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

namespace {

int connect_receiver() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(3456);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the pieces with a pause between them and reads the answer to its end.
std::string raw_request(const std::vector<std::string>& pieces) {
  const int fd = connect_receiver();
  if (fd < 0) return "no connection";
  for (const auto& p : pieces) {
    ::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

long lines_in(const std::string& path) {
  const std::string text = read_file(path);
  return std::count(text.begin(), text.end(), '\n');
}

struct Receiver {
  explicit Receiver(Dispatcher& d, const std::string& url) {
    auto done = std::make_shared<std::promise<Answer>>();
    answer = done->get_future();
    d.handle(Call{"start_oauth_loopback", Json{{"authUrl", url}}, false, [done](Answer a) { done->set_value(std::move(a)); }});
  }
  std::future<Answer> answer;
};

}  // namespace

TEST(SignInReceiver, StrayRequestsGet404UntilTheRedirectArrives) {
  EXPECT_EQ(calendar::kSignInClosingPage.size(), 445u);
  TempDir bin;
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + bin.path() + "/opened\"\nexit 0\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
  char arg0[] = "lumenfold";
  char* argv[] = {arg0, nullptr};
  auto core = assemble_core(1, argv);
  auto wait_opened = [&](size_t lines) {
    while (lines_in(bin / "opened") < long(lines))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  auto curl = [](std::vector<std::string> args) {
    std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*", "-o", "-", "-w", " %{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv).out;
  };

  {
    Receiver r(*core->dispatcher, "https://notify.example/auth/google?user=m&flow=loopback");
    wait_opened(1);  // the browser is opened once the port is bound
    EXPECT_EQ(read_file(bin / "opened"), "https://notify.example/auth/google?user=m&flow=loopback\n");
    EXPECT_EQ(curl({"-X", "POST", "-d", "token=t", "http://127.0.0.1:3456/?token=t"}), " 404");
    EXPECT_EQ(curl({"http://127.0.0.1:3456/favicon.ico"}), " 404");
    EXPECT_EQ(curl({"http://127.0.0.1:3456/?access=a&email=e"}), " 404");  // no token key
    EXPECT_EQ(raw_request({"HELLO\r\n"}).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    ASSERT_EQ(r.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still waiting
    EXPECT_EQ(curl({"http://127.0.0.1:3456/?token=t&access=a&email=e"}),
              std::string(calendar::kSignInClosingPage.substr(44)) + " 200");
    const Answer a = r.answer.get();
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "/?token=t&access=a&email=e");
  }
  {
    // A request line that arrives in pieces is read to its end; the page comes back whole.
    Receiver r(*core->dispatcher, "https://notify.example/auth/google?user=m&flow=loopback");
    wait_opened(2);
    EXPECT_EQ(raw_request({"GET /?tok", "en=t%2Fx&access=a HTTP/1.1\r", "\nHost: localhost\r\n\r\n"}),
              calendar::kSignInClosingPage);
    const Answer a = r.answer.get();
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
    const Answer a = r.answer.get();
    EXPECT_EQ(a.error, "Failed to bind to port 3456: Address already in use");
    ::close(fd);
    EXPECT_EQ(lines_in(bin / "opened"), 2);
  }
  {
    // The opener fails: its text alone, and the port is free again.
    ::setenv("PATH", (bin / "none").c_str(), 1);
    Receiver r(*core->dispatcher, "https://notify.example/x");
    EXPECT_EQ(r.answer.get().error, "No such file or directory (os error 2)");
    Receiver refused(*core->dispatcher, "-option");
    EXPECT_EQ(refused.answer.get().error,
              "Refused to open the address: only web, mail, phone and app addresses can be opened");
    EXPECT_EQ(connect_receiver(), -1);
  }
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(SignInReceiver, OnlyAGetWithATokenKeyIsTheRedirect) {
  struct Case {
    const char* line;
    bool redirect;
  } cases[] = {
      {"GET /?token=t&access=a&email=e HTTP/1.1", true},
      {"GET /callback?x=1&token= HTTP/1.1", true},
      {"GET /?to%6Ben=t HTTP/1.1", true},
      {"GET /?tokens=t HTTP/1.1", false},
      {"GET /token?x=1 HTTP/1.1", false},
      {"POST /?token=t HTTP/1.1", false},
      {"get /?token=t HTTP/1.1", false},
      {"GET", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(calendar::is_sign_in_redirect(c.line), c.redirect) << c.line;
}
