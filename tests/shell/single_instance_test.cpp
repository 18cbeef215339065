#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/single_instance.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;

namespace {

using Claim = Result<std::unique_ptr<SingleInstance>>;

// Serves the running instance's socket on a thread, as the window's main loop would.
class Serving {
 public:
  explicit Serving(SingleInstance& instance) {
    thread_ = std::thread([this, &instance] {
      while (!stop_) {
        pollfd p{instance.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
          if (auto r = instance.take_request()) taken_.push_back(*r);
      }
    });
  }
  ~Serving() { finish(); }
  // Stops serving; answers every request taken.
  std::vector<SecondStart> finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return taken_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<SecondStart> taken_;
  std::thread thread_;
};

SecondStart start_with(std::vector<std::string> args, std::string id = "") { return {std::move(args), std::move(id)}; }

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
