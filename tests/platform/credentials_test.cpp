/*
 * Checks the credential commands against a real Secret Service, a session bus without one, and no
 * bus at all. The first two cases start this same test binary again inside a private session,
 * where an environment variable tells the KeyringSession tests which setting they are in. Run
 * directly, without that variable, those inner tests skip. The outer tests therefore check the
 * child's summary as well as its exit status, then search its home folder for the password in the
 * clear.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "host_support.hpp"
#include "platform/credentials.hpp"

using namespace lf;
using namespace lf::test;

namespace {

// The name is pasted into a shell command, so callers pass plain program names only.
bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

// Runs the KeyringSession tests of this binary inside a private session bus; with a Secret
// Service unlocked by a password on standard input when `with_keyring`.
RunResult run_in_session(const TempDir& home, bool with_keyring, const std::string& filter) {
  // The && keeps the tests from starting if the keyring daemon fails, and its output is discarded
  // so that the result holds the test report alone.
  const std::string start = with_keyring
                                ? "printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                                : "";
  // Arguments after the script become $0 and $1, here the binary and the filter, so neither needs
  // quoting into the text. exec hands the binary's exit status straight back. HOME and the data
  // folder lie inside the temporary home, which puts anything the keyring stores where file_holds
  // will search.
  return run_program({"dbus-run-session", "--", "sh", "-c", start + "exec \"$0\" --gtest_filter=\"$1\"", executable_path(),
                      filter},
                     {{"HOME", home.path()},
                      {"XDG_DATA_HOME", home / "data"},
                      {"XDG_RUNTIME_DIR", ""},
                      {"LF_KEYRING_SESSION", with_keyring ? "keyring" : "bare"}});
}

bool file_holds(const std::string& root, const std::string& needle) {
  std::error_code ec;
  // File system errors end the walk instead of throwing, and the answer is then false unless an
  // earlier file matched.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (it->is_regular_file(ec) && read_file(it->path().string()).find(needle) != std::string::npos) return true;
  return false;
}

const char* session_kind() {
  const char* s = std::getenv("LF_KEYRING_SESSION");
  return s ? s : "";
}

}  // namespace

TEST(Credentials, RoundTripThroughTheSecretService) {
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed; no Secret Service can be started";
  TempDir home;
  auto r = run_in_session(home, true, "KeyringSession.WithSecretService");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A skipped test also exits with 0; only this line proves that the inner test really ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  // The password exists nowhere in the clear.
  EXPECT_FALSE(file_holds(home.path(), "s3cret-Pa55"));
}

TEST(Credentials, SavingFailsWithoutASecretService) {
  if (!on_path("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
  TempDir home;
  auto r = run_in_session(home, false, "KeyringSession.WithoutSecretService");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  EXPECT_FALSE(file_holds(home.path(), "s3cret-Pa55"));
}

TEST(Credentials, SavingFailsWithoutASessionBus) {
  const char* saved_addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* saved_rt = std::getenv("XDG_RUNTIME_DIR");
  // The values are copied because changing the environment may invalidate the pointers getenv
  // returned.
  const std::string addr = saved_addr ? saved_addr : "", rt = saved_rt ? saved_rt : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The runtime folder goes too, since a bus can also be found through the socket in it.
  unsetenv("XDG_RUNTIME_DIR");
  auto s = platform::save_server_password("ftp.example.com", "shooter", "s3cret-Pa55");
  // Restored before the first assertion, which may leave the function early; a variable that was
  // unset stays unset.
  if (saved_addr) setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
  if (saved_rt) setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No credential store is available: no session bus is running");
}

// These run only inside the sessions started above.
TEST(KeyringSession, WithSecretService) {
  if (std::string(session_kind()) != "keyring") GTEST_SKIP() << "runs inside a private Secret Service session";
  HostFixture f;
  // The steps share one store and must run in this order. They show that a second save replaces
  // the first, that host and user together form the key, and that deleting answers true once and
  // false when nothing is left.
  struct Step {
    std::string cmd;
    Json args;
    // Answers are JSON text, so a stored password appears in quotes and a missing one is null
    // rather than an error.
    std::string answer;
  } steps[] = {
      {"get_password", {{"host", "ftp.example.com"}, {"user", "shooter"}}, "null"},
      {"set_password", {{"host", "ftp.example.com"}, {"user", "shooter"}, {"password", "first"}}, "null"},
      {"set_password", {{"host", "ftp.example.com"}, {"user", "shooter"}, {"password", "s3cret-Pa55"}}, "null"},
      {"set_password", {{"host", "ftp.example.com"}, {"user", "other"}, {"password", "another"}}, "null"},
      {"get_password", {{"host", "ftp.example.com"}, {"user", "shooter"}}, "\"s3cret-Pa55\""},
      {"get_password", {{"host", "ftp.example.com"}, {"user", "other"}}, "\"another\""},
      {"get_password", {{"host", "sftp.example.com"}, {"user", "shooter"}}, "null"},
      {"delete_password", {{"host", "ftp.example.com"}, {"user", "shooter"}}, "true"},
      {"get_password", {{"host", "ftp.example.com"}, {"user", "shooter"}}, "null"},
      {"delete_password", {{"host", "ftp.example.com"}, {"user", "shooter"}}, "false"},
      {"get_password", {{"host", "ftp.example.com"}, {"user", "other"}}, "\"another\""},
      {"set_password", {{"host", "ftp.example.com"}, {"user", "x"}},
       "ERR invalid args `password` for command `set_password`: command set_password missing required key password"},
  };
  for (const auto& s : steps)
    EXPECT_EQ(answer_text(f.call("plugin:credentials|" + s.cmd, s.args)), s.answer) << s.cmd << " " << s.args;
}

TEST(KeyringSession, WithoutSecretService) {
  if (std::string(session_kind()) != "bare") GTEST_SKIP() << "runs inside a private session bus without a keyring";
  HostFixture f;
  auto a = f.call("plugin:credentials|set_password",
                  {{"host", "ftp.example.com"}, {"user", "shooter"}, {"password", "s3cret-Pa55"}});
  ASSERT_FALSE(a.ok);
  // Only the prefix is fixed; what follows is left open.
  EXPECT_EQ(a.error.rfind("No credential store is available: ", 0), 0u) << a.error;
}
