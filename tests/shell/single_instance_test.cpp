#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/single_instance.hpp"
#include "common/fd.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;

namespace {

using Claim = Result<std::unique_ptr<SingleInstance>>;

// Serves the running instance's socket on its own thread, as the window does.
class Serving {
 public:
  explicit Serving(SingleInstance& instance) : instance_(instance) {
    instance.serve([this](SecondStart r) {
      std::lock_guard<std::mutex> hold(mutex_);
      taken_.push_back(std::move(r));
    });
  }
  ~Serving() { finish(); }
  std::vector<SecondStart> taken() {
    std::lock_guard<std::mutex> hold(mutex_);
    return taken_;
  }
  // Stops serving; answers every request taken.
  std::vector<SecondStart> finish() {
    instance_.stop_listening();
    return taken();
  }

 private:
  SingleInstance& instance_;
  std::mutex mutex_;
  std::vector<SecondStart> taken_;
};

SecondStart start_with(std::vector<std::string> args, std::string id = "") { return {std::move(args), std::move(id)}; }

int connect_to(const std::string& dir) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = dir + "/instance.sock";
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

// The exit status of `pid` once it ended within the scaled `bound`, or -1 (then it is killed).
int exit_status_within(pid_t pid, std::chrono::milliseconds bound) {
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheFirst) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_GE((*first)->listen_fd(), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "instance.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::vector<SecondStart> later = {
      start_with({}),
      start_with({"--minimized"}),
      start_with({"--e2e-tag=1", "", "a b\nc", "\xc3\xbc"}, "lumenfold-42_TIME1234"),
  };
  Serving serving(**first);
  for (const auto& r : later) {
    auto second = SingleInstance::claim(dir.path(), r, 10s);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second);  // handed over: this start ends
  }
  const auto taken = serving.finish();
  ASSERT_EQ(taken.size(), later.size());
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_EQ(taken[i].args, later[i].args) << i;
    EXPECT_EQ(taken[i].startup_id, later[i].startup_id) << i;
  }
}

TEST(SingleInstance, FoldersStayApart) {
  TempDir a, b;
  auto one = SingleInstance::claim(a.path(), start_with({}), 1s);
  auto two = SingleInstance::claim(b.path(), start_with({}), 1s);
  ASSERT_TRUE(one.ok() && *one);
  ASSERT_TRUE(two.ok() && *two);  // both the one instance of their folder
}

TEST(SingleInstance, ALaterStartWaitsForAClosingOneAndThenRuns) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok() && *first);
  (*first)->stop_listening();  // its window closed; it is still saving
  EXPECT_FALSE(exists(dir / "instance.sock"));
  auto later = std::async(std::launch::async, [&] { return SingleInstance::claim(dir.path(), start_with({}), 20s); });
  EXPECT_EQ(later.wait_for(300ms), std::future_status::timeout);
  first->reset();  // it ends
  Claim second = later.get();
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(*second);
  EXPECT_GE((*second)->listen_fd(), 0);
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerIsReported) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok() && *first);  // listening, but its loop never serves the socket
  auto second = SingleInstance::claim(dir.path(), start_with({}), 500ms);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(),
            "Lumenfold is already running with the configuration folder " + dir.path() + ", but it does not answer.");
}

TEST(SingleInstance, ASocketLeftBehindAndALongFolderName) {
  TempDir dir;
  // A program that died left its socket; the next start claims the folder all the same. The
  // second folder's socket path is longer than a socket address can hold.
  const std::string deep = dir / std::string(120, 'd');
  std::filesystem::create_directories(deep);
  for (const std::string& folder : {dir.path(), deep}) {
    SCOPED_TRACE(folder);
    write_file(folder + "/instance.sock", "stale");
    auto first = SingleInstance::claim(folder, start_with({}), 1s);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(*first);
    Serving serving(**first);
    auto second = SingleInstance::claim(folder, start_with({"--x"}), 10s);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second);
  }
}

TEST(SingleInstance, AFolderThatCannotBeUsedIsReported) {
  TempDir dir;
  auto r = SingleInstance::claim(dir / "missing", start_with({}), 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The configuration folder " + dir.path() + "/missing cannot be used: No such file or directory (os error 2)");
}

TEST(SingleInstance, SilentCallersDoNotKeepALaterStartOut) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok() && *first);
  Serving serving(**first);  // returns at once: the requests are read on the instance's thread

  // Another process of the same user connects fifteen times and never says a word.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t silent = ::fork();
  ASSERT_GE(silent, 0);
  if (silent == 0) {
    std::vector<int> held;
    for (int i = 0; i < 15; ++i) held.push_back(connect_to(dir.path()));
    const char c = held.back() >= 0 ? 'y' : 'n';
    [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]), ::close(ready[1]);
  EXPECT_EQ(c, 'y');

  // A real second start, in a process of its own, is still handed over.
  const pid_t later = ::fork();
  ASSERT_GE(later, 0);
  if (later == 0) {
    auto second = SingleInstance::claim(dir.path(), start_with({"--from-a-launcher"}, "id-7"), scaled(20s));
    ::_exit(second.ok() && !*second ? 0 : 1);
  }
  EXPECT_EQ(exit_status_within(later, 30s), 0);
  ::kill(silent, SIGKILL);
  ::waitpid(silent, nullptr, 0);
  const auto taken = serving.finish();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].args, std::vector<std::string>{"--from-a-launcher"});
  EXPECT_EQ(taken[0].startup_id, "id-7");
}

TEST(SingleInstance, WhatDoesNotCompleteIsDroppedUnanswered) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok() && *first);
  Serving serving(**first);
  const std::string magic("lumenfold-instance-1\0", 21);
  struct Case {
    std::string name, bytes;
    bool shut;  // the caller says it has sent everything
  } cases[] = {
      {"silent", "", false},
      {"half a request, never finished", magic + "id", false},
      {"longer than a request may be", magic + std::string(1 << 20, 'a') + '\0' + '\0', true},
      {"not a request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"nothing, then closed", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fd s(connect_to(dir.path()));
    ASSERT_TRUE(s.ok());
    auto sent = std::async(std::launch::async, [&] {
      size_t at = 0;
      while (at < c.bytes.size()) {
        const ssize_t n = ::send(s.get(), c.bytes.data() + at, c.bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      if (c.shut) ::shutdown(s.get(), SHUT_WR);
    });
    // The listener closes the connection with no answer.
    std::string reply;
    bool closed = false;
    EXPECT_TRUE(wait_until(
        [&] {
          char buf[8];
          const ssize_t n = ::recv(s.get(), buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) reply.append(buf, static_cast<size_t>(n));
          closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
          return closed;
        },
        5s));
    sent.wait();
    EXPECT_EQ(reply, "");
  }
  auto second = SingleInstance::claim(dir.path(), start_with({"--after"}), 10s);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(*second);
  const auto taken = serving.finish();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].args, std::vector<std::string>{"--after"});
}

TEST(SingleInstance, ArgumentsUpToOneMebibyte) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), start_with({}), 1s);
  ASSERT_TRUE(first.ok() && *first);
  // Not served: a start it would have to wait for is refused without waiting.
  auto refused = SingleInstance::claim(dir.path(), start_with({std::string(1 << 20, 'a')}), 30s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Lumenfold is already running with the configuration folder " + dir.path() +
                                 ", and the arguments of this start are too long to hand to it (more than 1 MiB).");
  Serving serving(**first);
  const std::string just_fits((1 << 20) - 64, 'b');
  auto handed = SingleInstance::claim(dir.path(), start_with({just_fits}), 10s);
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_FALSE(*handed);
  const auto taken = serving.finish();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].args, std::vector<std::string>{just_fits});
}
