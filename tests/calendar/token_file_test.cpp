// token.json through the four token commands as the page calls them (lumenfold-invoke), and
// its writer under a kill.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "calendar/token_file.hpp"
#include "support/test_support.hpp"

extern char** environ;

using namespace lf::test;
using lf::calendar::Expiry;
using nlohmann::json;

namespace {

const std::string kScope = "https://www.googleapis.com/auth/calendar.events";

struct Home {
  TempDir dir;
  std::string cfg() const { return dir / "cfg/com.lumen.fold"; }
  std::string token() const { return cfg() + "/token.json"; }
  std::map<std::string, std::string> env() const { return {{"XDG_CONFIG_HOME", dir / "cfg"}}; }
};

unsigned mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Seconds from now to the moment of a nine-integer expiry.
double seconds_ahead(const json& tuple) {
  Expiry e;
  int32_t* parts[] = {&e.year, &e.ordinal, &e.hour, &e.minute, &e.second, &e.nanosecond,
                      &e.offset_hours, &e.offset_minutes, &e.offset_seconds};
  for (int i = 0; i < 9; ++i) *parts[i] = tuple.at(i).get<int32_t>();
  return std::chrono::duration<double>(e.time_point() - std::chrono::system_clock::now()).count();
}

std::string record(const std::string& token_json) {
  return R"({"scopes":[")" + kScope + R"("],"token":)" + token_json + "}";
}

}  // namespace

TEST(TokenFile, ExpiryTupleAndScopeKey) {
  using namespace std::chrono;
  // 4 March 2025, 12:34:56.5 UTC.
  const auto t = sys_days(year(2025) / March / 4) + hours(12) + minutes(34) + seconds(56) + milliseconds(500);
  const auto e = Expiry::from(time_point_cast<system_clock::duration>(t));
  EXPECT_EQ(std::vector<int32_t>({e.year, e.ordinal, e.hour, e.minute, e.second, e.nanosecond, e.offset_hours,
                                  e.offset_minutes, e.offset_seconds}),
            std::vector<int32_t>({2025, 63, 12, 34, 56, 500000000, 0, 0, 0}));
  EXPECT_EQ(e.time_point(), t);
  EXPECT_EQ(Expiry::from(sys_days(year(2024) / December / 31)).ordinal, 366);

  EXPECT_EQ(lf::calendar::scope_key(std::vector<std::string_view>{"b", "a", "b", ""}),
            (std::vector<std::string>{"", "a", "b"}));
}

TEST(TokenFile, DamagedFilesAreRepairedOrRefused) {
  const std::string junk_log = "🩹 [Lumenfold] token.json had trailing junk — keeping the readable part.";
  const std::string rebuild_log = "🩹 [Lumenfold] token.json is unreadable — rebuilding it from the refresh token.";
  const std::string good = "[" + record(R"({"access_token":"at","refresh_token":"rt","expires_at":[2030,1,0,0,0,0,0,0,0],"id_token":null})") + "]";
  struct Case {
    const char* name;
    std::string content;
    std::string log;            // the repair's log line, empty for none
    std::string error;          // the whole error text, empty when it reads
    std::string refresh;        // the refresh token of the one record read
    std::optional<std::string> access;
    bool expired_now = false;   // expiry repaired to one hour ago
  } cases[] = {
      {"valid", good, "", "", "rt", "at"},
      {"valid with surrounding white space", "\n  " + good + "\t\n", "", "", "rt", "at"},
      {"trailing junk", good + "}garbage", junk_log, "", "rt", "at"},
      {"two lists", good + good, junk_log, "", "rt", "at"},
      {"two refresh tokens",
       "[" + record(R"({"access_token":null,"refresh_token":"first","refresh_token":"second","expires_at":null,"id_token":null})") + "]",
       rebuild_log, "", "first", std::nullopt, true},
      {"day 400 of the year",
       "[" + record(R"({"access_token":"at","refresh_token":"rt","expires_at":[2025,400,0,0,0,0,0,0,0],"id_token":null})") + "]",
       rebuild_log, "", "rt", std::nullopt, true},
      {"eight integers",
       "[" + record(R"({"access_token":"at","refresh_token":"rt","expires_at":[2025,1,0,0,0,0,0,0],"id_token":null})") + "]",
       rebuild_log, "", "rt", std::nullopt, true},
      {"offset of mixed signs",
       "[" + record(R"({"access_token":"at","refresh_token":"rt","expires_at":[2025,1,0,0,0,0,1,-30,0],"id_token":null})") + "]",
       rebuild_log, "", "rt", std::nullopt, true},
      {"expiry as text", "[" + record(R"({"refresh_token":"rt","expires_at":"2025-01-01T00:00:00Z"})") + "]",
       rebuild_log, "", "rt", std::nullopt, true},
      {"null expiry", "[" + record(R"({"access_token":"at","refresh_token":"rt","expires_at":null,"id_token":null})") + "]",
       "", "", "rt", "at", true},
      {"missing keys read as null", "[" + record(R"({"refresh_token":"rt","extra":1})") + "]", "", "", "rt",
       std::nullopt, true},
      {"record without scopes", R"([{"token":{"refresh_token":"rt"}}])", rebuild_log, "", "rt", std::nullopt, true},
      {"not JSON", "garbage \"refresh_token\"  :\t \"abc\" more", rebuild_log, "", "abc", std::nullopt, true},
      {"wide white space around the colon", "{\"refresh_token\"\xc2\xa0:\xe2\x80\x83\"abc\"", rebuild_log, "", "abc",
       std::nullopt, true},
      {"escapes kept verbatim", R"({"refresh_token": "a\u0062" )", rebuild_log, "", "a\\u0062", std::nullopt, true},
      {"empty", "", "", "token.json is unreadable and holds no refresh token", "", std::nullopt},
      {"not JSON, no refresh token", "{{{", "", "token.json is unreadable and holds no refresh token", "", std::nullopt},
      {"empty refresh token", R"({"refresh_token": "" )", "", "token.json is unreadable and holds no refresh token", "", std::nullopt},
      {"unterminated refresh token", R"({"refresh_token": "abc)", "", "token.json is unreadable and holds no refresh token", "", std::nullopt},
      {"only the first occurrence is tried", R"({"refresh_token" 5, "refresh_token": "abc"})", "",
       "token.json is unreadable and holds no refresh token", "", std::nullopt},
      {"empty list", "[]", "", "Could not read token file: no token saved", "", std::nullopt},
      {"not UTF-8", "[\xff]", "", "Could not read token file: stream did not contain valid UTF-8", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    write_file(home.token(), c.content);
    const auto r = invoke({"read_token_file", "{}", "check_token_exists", "{}"}, home.env());
    auto lines = r.lines();
    if (!c.log.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.log);
      lines.erase(lines.begin());
    }
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1], "true");  // the content is never read
    if (!c.error.empty()) {
      EXPECT_EQ(lines[0], "ERR " + c.error);
      EXPECT_EQ(read_file(home.token()), c.content);  // nothing written
      continue;
    }
    const std::string answer = json::parse(lines[0]).get<std::string>();
    const json list = json::parse(answer);
    ASSERT_EQ(list.size(), 1u) << answer;
    EXPECT_EQ(list[0]["scopes"], json::array({kScope}));
    EXPECT_EQ(list[0]["token"]["refresh_token"], c.refresh);
    EXPECT_EQ(list[0]["token"]["access_token"], c.access ? json(*c.access) : json(nullptr));
    EXPECT_EQ(list[0]["token"]["id_token"], nullptr);
    if (c.expired_now) {
      EXPECT_NEAR(seconds_ahead(list[0]["token"]["expires_at"]), -3600, 30);
    }
    // Compact, keys in the file's order.
    EXPECT_EQ(answer.rfind(R"([{"scopes":[")" + kScope + R"("],"token":{"access_token":)", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"(,"refresh_token":")"), std::string::npos);
    const bool repaired = !c.log.empty() || c.expired_now;
    EXPECT_EQ(read_file(home.token()), repaired ? answer : c.content);
    if (repaired) {
      EXPECT_EQ(mode_of(home.token()), 0600u);
    }
  }
  Home absent;
  EXPECT_EQ(invoke({"read_token_file", "{}"}, absent.env()).out, "ERR Could not read token file: no token saved\n");
}

TEST(TokenFile, SaveReplacesEveryRecordWithOneClampedToken) {
  struct Case {
    std::string args;
    double ahead;
  } cases[] = {
      {R"({"refresh":"r","access":"a"})", 3500},
      {R"({"refresh":"r","access":"a","expiresIn":null})", 3500},
      {R"({"refresh":"r","access":"a","expiresIn":30})", 60},
      {R"({"refresh":"r","access":"a","expiresIn":-5})", 60},
      {R"({"refresh":"r","access":"a","expiresIn":3599})", 3599},
      {R"({"refresh":"r","access":"a","expiresIn":7200})", 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Home home;
    write_file(home.token(), "[" + record(R"({"refresh_token":"old1"})") + "," + record(R"({"refresh_token":"old2"})") + "]");
    ::chmod(home.token().c_str(), 0644);
    const auto r = invoke({"save_google_token", c.args}, home.env());
    ASSERT_EQ(r.out, "null\n");
    const json list = json::parse(read_file(home.token()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["token"]["access_token"], "a");
    EXPECT_EQ(list[0]["token"]["refresh_token"], "r");
    EXPECT_NEAR(seconds_ahead(list[0]["token"]["expires_at"]), c.ahead, 15);
    EXPECT_EQ(mode_of(home.token()), 0600u);
    EXPECT_FALSE(exists(home.token() + ".tmp"));
  }
  Home fresh;  // no configuration folder yet: it is made owner-only
  EXPECT_EQ(invoke({"save_google_token", R"({"refresh":"r","access":"a"})"}, fresh.env()).out, "null\n");
  EXPECT_EQ(mode_of(fresh.cfg()), 0700u);
  EXPECT_EQ(mode_of(fresh.token()), 0600u);

  const auto r = invoke({"save_google_token", R"({"access":"a"})", "save_google_token",
                         R"({"refresh":"r","access":"a","expiresIn":1.5})"},
                        fresh.env());
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ERR invalid args `refresh` for command `save_google_token`: command save_google_token missing required key refresh");
  EXPECT_EQ(lines[1].rfind("ERR invalid args `expiresIn` for command `save_google_token`: ", 0), 0u) << lines[1];
}

TEST(TokenFile, WriteFailuresNameTheirStep) {
  Home home;
  // The temporary file's place is taken by a folder.
  std::filesystem::create_directories(home.token() + ".tmp");
  write_file(home.token(), "[]");
  auto r = invoke({"save_google_token", R"({"refresh":"r","access":"a"})"}, home.env());
  EXPECT_EQ(r.out, "ERR Failed to open temp token file: Is a directory (os error 21)\n");
  EXPECT_EQ(read_file(home.token()), "[]");

  // The configuration folder cannot be made: the file system's text alone.
  Home blocked;
  write_file(blocked.dir / "cfg", "a file where the folder should be");
  r = invoke({"save_google_token", R"({"refresh":"r","access":"a"})", "logout_google", "{}", "check_token_exists", "{}"},
             blocked.env());
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "ERR Not a directory (os error 20)");
  EXPECT_EQ(lines[1], "🔓 [Lumenfold] Logout requested");
  EXPECT_EQ(lines[2], "ERR No token found.");
  EXPECT_EQ(lines[3], "false");
}

TEST(TokenFile, LogoutDeletesOnceThenFindsNoToken) {
  Home home;
  write_file(home.token(), "damaged");
  const auto r = invoke({"logout_google", "{}", "logout_google", "{}", "check_token_exists", "{}", "read_token_file", "{}"},
                        home.env());
  EXPECT_EQ(r.out,
            "🔓 [Lumenfold] Logout requested\nnull\n🔓 [Lumenfold] Logout requested\nERR No token found.\nfalse\n"
            "ERR Could not read token file: no token saved\n");
  EXPECT_FALSE(exists(home.token()));
}

// A writer killed at any moment leaves the old file or the new one, never a half-written one.
TEST(TokenFile, KillDuringWritesNeverLeavesAnUnreadableFile) {
  Home home;
  std::vector<std::string> args{LF_INVOKE_PATH};
  for (int i = 0; i < 400; ++i) {
    args.push_back("save_google_token");
    args.push_back(R"({"refresh":"refresh-)" + std::to_string(i) + R"(-)" + std::string(2000, 'x') +
                   R"(","access":"a","expiresIn":)" + std::to_string(i) + "}");
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string env_cfg = "XDG_CONFIG_HOME=" + (home.dir / "cfg");
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(env_cfg.c_str()));
  envp.push_back(nullptr);
  std::mt19937 rng(7);
  int killed_with_file = 0;
  for (int round = 0; round < 25; ++round) {
    std::filesystem::remove(home.token());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Once the writes have begun, at a moment of its own each round.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exists(home.token()) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    ::kill(pid, SIGKILL);
    int st;
    ::waitpid(pid, &st, 0);
    if (!exists(home.token())) continue;
    ++killed_with_file;
    const json list = json::parse(read_file(home.token()));  // throws on a torn file
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["token"]["refresh_token"].get<std::string>().rfind("refresh-", 0), 0u);
    EXPECT_EQ(mode_of(home.token()), 0600u);
  }
  EXPECT_GT(killed_with_file, 0);
}
