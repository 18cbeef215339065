#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.hpp"
#include "calendar/auth_cache.hpp"
#include "common/atomic_write.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "support/test_support.hpp"
#include "transfer/state.hpp"

using namespace lf;

TEST(Startup, MinimizedFlagIsMatchedByteForByte) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
  } cases[] = {
      {{"/usr/bin/lumenfold"}, false},
      {{"/usr/bin/lumenfold", "--minimized"}, true},
      {{"/usr/bin/lumenfold", "--x", "--minimized", "y"}, true},
      {{"--minimized"}, true},
      {{"/usr/bin/lumenfold", "--minimized=1"}, false},
      {{"/usr/bin/lumenfold", "--Minimized"}, false},
      {{"/usr/bin/lumenfold", "-minimized"}, false},
      {{"/usr/bin/lumenfold", "minimized"}, false},
      {{"/usr/bin/lumenfold", "x--minimized"}, false},
      {{"/usr/bin/lumenfold", std::string("--minimized\0", 12)}, false},
      {{"/usr/bin/lumenfold", "\xff\xfe", "--minimized"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_minimized_flag(c.args), c.minimized) << ::testing::PrintToString(c.args);
}

TEST(Startup, SharedStateIsRegisteredOnceAndNeverReplaced) {
  char arg0[] = "lumenfold";
  char* argv[] = {arg0, nullptr};
  auto core = assemble_core(1, argv);
  auto& state = core->app.state();
  auto ftp = state.get<transfer::FtpState>();
  auto upload = state.get<transfer::UploadState>();
  ASSERT_TRUE(ftp && upload && state.get<calendar::GoogleAuthCache>());
  EXPECT_FALSE(ftp->connected->load());
  EXPECT_NEAR(static_cast<double>(ftp->last_activity->load()), static_cast<double>(std::time(nullptr)), 5);
  EXPECT_EQ(upload->session->load(), 0u);
  EXPECT_FALSE(state.manage(transfer::UploadState::make_default()));
  EXPECT_EQ(state.get<transfer::UploadState>().get(), upload.get());

  const auto& services = core->app.services();
  ASSERT_EQ(services.size(), 11u);
  EXPECT_EQ(services.front().name, "web-authentication");
  EXPECT_EQ(services.back().name, "autostart");
  EXPECT_EQ(services.back().settings["args"], Json::array({"--minimized"}));
}

TEST(Startup, ConfigurationIsBuiltOnAnEightMegabyteStack) {
  size_t stack = 0;
  auto ok = build_config_on_large_stack([&]() -> Result<AppConfig> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return AppConfig{};
  });
  ASSERT_TRUE(ok.ok());
  EXPECT_GE(stack, 8u * 1024 * 1024);

  auto failed = build_config_on_large_stack([]() -> Result<AppConfig> { return err("window label missing"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "window label missing\nThe generated configuration failed while it was being created.");
}

TEST(Common, OsErrorAndLossyNames) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"IMG_0001.CR3", "IMG_0001.CR3"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},              // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb7"},  // camera emoji
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Common, AtomicWriteReplacesWholeAndNeverFollowsPlantedLinks) {
  test::TempDir dir;
  const std::string target = dir / "record.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  ASSERT_TRUE(write_file_atomic(target, "second, longer").ok());
  EXPECT_EQ(test::read_file(target), "second, longer");
  EXPECT_FALSE(test::exists(target + ".tmp"));

  // A link planted at the temporary name must not redirect the write.
  test::write_file(dir / "victim", "untouched");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (target + ".tmp").c_str()), 0);
  ASSERT_TRUE(write_file_atomic(target, "third").ok());
  EXPECT_EQ(test::read_file(dir / "victim"), "untouched");
  EXPECT_EQ(test::read_file(target), "third");

  // A link at the target name is replaced by the file, not written through.
  ::unlink(target.c_str());
  ASSERT_EQ(::symlink((dir / "victim").c_str(), target.c_str()), 0);
  ASSERT_TRUE(write_file_atomic(target, "fourth").ok());
  EXPECT_EQ(test::read_file(dir / "victim"), "untouched");
  struct stat st;
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  auto bad = write_file_atomic(dir / "missing/x.json", "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "No such file or directory (os error 2)");
}
