// token.json and credentials.json replaced by things that are not small regular files: every
// command answers at once with a clear error, and nothing is written through them.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;

namespace {

struct OddFile {
  const char* what;
  std::function<void(const std::string&)> make;
  const char* reason;  // the reader's reason, after "could not be read: "
};

std::vector<OddFile> odd_files() {
  return {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "it is not a regular file"},
      {"a 1 GB sparse file",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
         ::close(fd);
       },
       "it is larger than 1 MiB"},
  };
}

// lumenfold-invoke under a hang guard: a reader that blocks shows as a timeout, not a stuck suite.
RunResult invoke_bounded(const std::vector<std::string>& args, const std::string& config_home) {
  std::vector<std::string> argv{"timeout", "10", LF_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {{"XDG_CONFIG_HOME", config_home}});
}

// What stands at `path` is still the same kind of thing as before.
void expect_untouched(const std::string& path, const OddFile& c) {
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  if (std::string(c.what) == "a FIFO") EXPECT_TRUE(S_ISFIFO(st.st_mode));
  else if (std::string(c.what) == "a link to /dev/zero") EXPECT_TRUE(S_ISLNK(st.st_mode));
  else EXPECT_EQ(st.st_size, off_t(1) << 30);
}

// The answers, without the log lines between them.
std::vector<std::string> answers(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& line : r.lines())
    if (line.find("[Lumenfold]") == std::string::npos) out.push_back(line);
  return out;
}

const std::string kRange = R"({"start":"2026-01-01T00:00:00Z","end":"2026-01-02T00:00:00Z"})";

}  // namespace

TEST(OddFiles, TokenFileThatIsNoSmallRegularFileIsUnreadableAtOnce) {
  for (const auto& c : odd_files()) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string cfg = home / "com.lumen.fold";
    fs::create_directories(cfg);
    const std::string token = cfg + "/token.json";
    c.make(token);
    if (HasFatalFailure()) return;
    auto r = invoke_bounded({"read_token_file", "{}", "check_token_exists", "{}", "fetch_calendar_json", kRange},
                            home.path());
    ASSERT_NE(r.status, 124) << "a command never answered";
    const std::string unreadable = std::string("ERR Could not read token file: ") + c.reason;
    ASSERT_EQ(answers(r), (std::vector<std::string>{unreadable, "true", unreadable})) << r.out;
    EXPECT_NE(r.err.find("token.json could not be read"), std::string::npos) << r.err;
    expect_untouched(token, c);
  }
}

TEST(OddFiles, CredentialsFileThatIsNoSmallRegularFileIsAClearError) {
  for (const auto& c : odd_files()) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string cfg = home / "com.lumen.fold";
    fs::create_directories(cfg);
    const std::string creds = cfg + "/credentials.json";
    c.make(creds);
    if (HasFatalFailure()) return;
    auto r = invoke_bounded({"fetch_calendar_json", kRange, "fetch_calendar_json", kRange}, home.path());
    ASSERT_NE(r.status, 124) << "a command never answered";
    const std::string refused = std::string("ERR Creds error: credentials.json could not be read: ") + c.reason;
    ASSERT_EQ(answers(r), (std::vector<std::string>{refused, refused})) << r.out;
    expect_untouched(creds, c);
  }
}
