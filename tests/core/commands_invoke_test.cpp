// The core's own commands as the page calls them, through the real start-up and dispatcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/test_support.hpp"

using namespace lf::test;

TEST(Invoke, VersionAndNameMatching) {
  auto r = invoke({"get_app_version", "{}"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"106263\"\n");
  EXPECT_EQ(r.err, "");  // start-up prints nothing when it succeeds

  r = invoke({"Get_app_version", "{}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERR Command Get_app_version not found\n");

  r = invoke({"get_watch_pairing_status", R"({"anything":1})", "pair_watch", R"({"payload":"{}"})", "pair_watch",
              "{}", "get_video_server_port", "{}"});
  EXPECT_EQ(r.status, 1);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "false");
  EXPECT_EQ(lines[1], "ERR Watch pairing is only available on iOS");
  EXPECT_EQ(lines[2], "ERR invalid args `payload` for command `pair_watch`: command pair_watch missing required key payload");
  const int port = std::stoi(lines[3]);  // registered before the first command
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
}

TEST(Invoke, AppBadgeTakesAWholeCount) {
  auto r = invoke({"set_app_badge", R"({"count":3})", "set_app_badge", R"({"count":0})", "set_app_badge", "{}",
                   "set_app_badge", R"({"count":"3"})", "set_app_badge", R"({"count":2.5})", "set_app_badge",
                   R"({"count":4294967296})"});
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "null");
  EXPECT_EQ(lines[1], "null");
  EXPECT_EQ(lines[2], "ERR invalid args `count` for command `set_app_badge`: command set_app_badge missing required key count");
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(lines[i].rfind("ERR invalid args `count` for command `set_app_badge`: ", 0), 0u) << lines[i];
}

TEST(Invoke, BuildSecretsLeaveOtherTextAlone) {
  // A test build carries no census key or client secret worth replacing: the text comes back whole.
  auto r = invoke({"redact_build_secrets", R"({"text":"line one\nBearer x · ü"})", "redact_build_secrets", "{}"});
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"("line one\nBearer x · ü")");
  EXPECT_EQ(lines[1], "ERR invalid args `text` for command `redact_build_secrets`: command redact_build_secrets missing required key text");
}

TEST(Invoke, ChangelogsFromTheResourceFolder) {
  TempDir res;
  auto r = invoke({"get_changelogs", "{}", "get_changelogs", "{}"}, {{"LUMENFOLD_RESOURCE_DIR", res.path()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Warning: Could not read the changelogs directory.\n[]\n"
            "Warning: Could not read the changelogs directory.\n[]\n");
  write_file(res / "changelogs/4.2.0.txt", "✨ Old\n- a\n");
  write_file(res / "changelogs/4.3.0.txt", "✨ New\n- b\n");
  r = invoke({"get_changelogs", "{}"}, {{"LUMENFOLD_RESOURCE_DIR", res.path()}});
  EXPECT_EQ(r.out, R"([{"version":"4.3.0","content":"✨ New\n- b\n"},{"version":"4.2.0","content":"✨ Old\n- a\n"}])" "\n");
  // The build folder is a development build's resource folder and ships this version's notes.
  r = invoke({"get_changelogs", "{}"});
  EXPECT_NE(r.out.find(R"("version":"4.3.0")"), std::string::npos) << r.out;
}

TEST(Invoke, FrontendCrashLogCreatesTheConfigFolder) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home / "cfg"}};
  auto r = invoke({"log_frontend_error", "{}", "log_frontend_error", R"({"message":"x"})", "log_frontend_error",
                   R"({"message":"Cannot read properties of undefined","stack":"\n    at App\n    at Root"})"},
                  env);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERR invalid args `message` for command `log_frontend_error`: command log_frontend_error missing required key message");
  EXPECT_EQ(lines[1], "ERR invalid args `stack` for command `log_frontend_error`: command log_frontend_error missing required key stack");
  EXPECT_EQ(lines[2], "null");
  const std::string log = read_file(home / "cfg/com.lumen.fold/frontend_crashes.log");
  EXPECT_NE(log.find("] FRONTEND CRASH\nMessage: Cannot read properties of undefined\nStack: \n    at App\n    at Root\n"
                     "-----------------------------------\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.rfind("[Timestamp: ", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat((home / "cfg/com.lumen.fold").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A configuration folder that cannot be made is reported, not claimed as saved.
  write_file(home / "blocked", "a file where the folder should be");
  r = invoke({"log_frontend_error", R"({"message":"m","stack":"s"})"}, {{"XDG_CONFIG_HOME", home / "blocked"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ERR Failed to save the crash report: ", 0), 0u) << r.out;
}

TEST(Invoke, TokenFilePresenceIsNeverAnError) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home / "cfg"}};
  auto r = invoke({"check_token_exists", "{}"}, env);  // no configuration folder at all
  EXPECT_EQ(r.out, "false\n");
  write_file(home / "cfg/com.lumen.fold/token.json", "[]");
  r = invoke({"check_token_exists", "{}"}, env);
  EXPECT_EQ(r.out, "true\n");
}

TEST(Invoke, OpenAppUrlUsesTheOpenerAndNeverTheFallback) {
  TempDir bin;
  // A stand-in opener on PATH: records its arguments; fails for addresses of the "broken" scheme.
  write_file(bin / "xdg-open",
             "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + bin.path() + "/opened\"\necho >> \"" + bin.path() +
                 "/opened\"\ncase \"$1\" in broken:*) exit 4;; esac\nexit 0\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::map<std::string, std::string> env = {{"PATH", bin.path() + ":/usr/bin:/bin"}};
  auto r = invoke({"open_app_url", R"({"url":"https://example.com/x y","fallbackUrl":""})", "open_app_url",
                   R"({"url":"broken://app","fallbackUrl":"https://example.com/web"})", "open_app_url",
                   R"({"url":"broken://app","fallbackUrl":"/bin/sh"})", "open_app_url",
                   R"({"url":"/etc/passwd","fallbackUrl":"https://example.com"})", "open_app_url",
                   R"({"url":"https://example.com"})"},
                  env);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "null");
  // A failed launch answers its own error; the fallback is not tried, web address or not.
  EXPECT_EQ(lines[1], "ERR xdg-open exited with status 4");
  EXPECT_EQ(lines[2], "ERR xdg-open exited with status 4");
  EXPECT_EQ(lines[3], "ERR Refused to open the address: only web, mail, phone and app addresses can be opened");
  EXPECT_EQ(lines[4], "ERR invalid args `fallbackUrl` for command `open_app_url`: command open_app_url missing required key fallbackUrl");
  EXPECT_EQ(read_file(bin / "opened"),
            "https://example.com/x y|\nbroken://app|\nbroken://app|\n");

  r = invoke({"open_app_url", R"({"url":"https://example.com","fallbackUrl":""})"}, {{"PATH", bin / "none"}});
  EXPECT_EQ(r.out, "ERR No such file or directory (os error 2)\n");
}
