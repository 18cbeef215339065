// The peer check of redirects that must stay on the public internet: this machine's own
// addresses count as internal, whatever range they are in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lookups/lookup_http.hpp"

extern char** environ;

using lf::lookups::is_internal_peer;

namespace {

sockaddr_in v4(const char* text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

sockaddr_in6 v6(const char* text) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  ::inet_pton(AF_INET6, text, &a.sin6_addr);
  return a;
}

bool internal(const sockaddr_in& a) { return is_internal_peer(reinterpret_cast<const sockaddr*>(&a)); }
bool internal(const sockaddr_in6& a) { return is_internal_peer(reinterpret_cast<const sockaddr*>(&a)); }

bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int listen_on(const char* ip, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = v4(ip);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return -1;
  return fd;
}

// Answers every connection on `redirector` with a redirect to `location`, and every one on
// `target` with a page; runs until killed.
[[noreturn]] void serve(int redirector, int target, const std::string& location) {
  const std::string moved = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nreached";
  for (;;) {
    pollfd p[2] = {{redirector, POLLIN, 0}, {target, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      const int c = ::accept(p[i].fd, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      const std::string& answer = i == 0 ? moved : page;
      (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
}

}  // namespace

TEST(PeerCheck, EveryAddressOfThisMachineCountsAsInternal) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int seen = 0;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = i->ifa_addr->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    ::inet_ntop(i->ifa_addr->sa_family, raw, text, sizeof text);
    EXPECT_TRUE(is_internal_peer(i->ifa_addr)) << i->ifa_name << " " << text;
    ++seen;
  }
  ::freeifaddrs(list);
  EXPECT_GT(seen, 0);
  // The ranges themselves, mapped forms included, and public peers that are not this machine's.
  EXPECT_TRUE(internal(v4("10.1.2.3")));
  EXPECT_TRUE(internal(v6("::ffff:192.168.0.1")));
  EXPECT_TRUE(internal(v6("fd00::1")));
  EXPECT_FALSE(internal(v4("192.0.2.1")));
  EXPECT_FALSE(internal(v6("2001:db8::1")));
}

// In a network namespace of its own, the loopback interface carries a public address (one of
// the documentation range): a redirect there reaches a server of this machine and is refused,
// while the check in the test's own namespace still lets that address through.
TEST(PeerCheck, ARedirectToAPublicAddressOfThisMachineIsRefused) {
  ASSERT_FALSE(internal(v4("203.0.113.7")));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    if (!run({"ip", "link", "set", "lo", "up"}) || !run({"ip", "addr", "add", "203.0.113.7/32", "dev", "lo"}))
      ::_exit(77);
    const int target = listen_on("203.0.113.7", 8080), redirector = listen_on("127.0.0.1", 8081);
    if (target < 0 || redirector < 0) ::_exit(3);
    const pid_t server = ::fork();
    if (server == 0) serve(redirector, target, "http://203.0.113.7:8080/");
    lf::lookups::FetchRequest req;
    req.url = "http://127.0.0.1:8081/";
    req.time_limit_ms = 5000;
    req.max_redirects = 3;
    req.redirects = [](std::string_view) { return lf::lookups::Hop::follow_public; };
    auto r = lf::lookups::fetch(req);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    if (r.ok()) ::_exit(4);  // the page of this machine was reached
    if (r.error() != "Refused to follow a redirect to a loopback or private network address") ::_exit(5);
    ::_exit(internal(v4("203.0.113.7")) && internal(v6("::ffff:203.0.113.7")) ? 0 : 2);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the check in the namespace did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of our own (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the address not internal, 3: no listener, 4: followed, 5: other error";
}
