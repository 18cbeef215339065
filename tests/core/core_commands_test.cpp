#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/core_commands.hpp"
#include "support/test_support.hpp"

using namespace lf;
using lf::test::TempDir;

TEST(Changelogs, NewestFirstByNumericPartsWithStemRule) {
  TempDir res;
  const std::string dir = res / "changelogs";
  test::write_file(dir + "/4.2.0.txt", "two");
  test::write_file(dir + "/4.10.0.txt", "ten");
  test::write_file(dir + "/4.3.0.md", "md");
  test::write_file(dir + "/4.3.0.txt", "txt");
  test::write_file(dir + "/4.3.0", "no extension");  // stem 4.3
  test::write_file(dir + "/10.0.0.txt", "");
  test::write_file(dir + "/.notes", "dot");
  test::write_file(dir + "/bad.txt", std::string("\xff\xfe", 2));
  test::write_file(dir + "/sub.d/9.9.9.txt", "in a sub-folder");
  ASSERT_EQ(::symlink("4.2.0.txt", (dir + "/4.2.1.txt").c_str()), 0);
  test::write_file(dir + "/4.1.0.txt", "unreadable");
  ::chmod((dir + "/4.1.0.txt").c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads it anyway

  auto logs = core::read_changelogs(res.path());
  std::vector<std::string> versions;
  for (auto& l : logs) versions.push_back(l.version);
  std::vector<std::string> want = {"10.0.0", "4.10.0", "4.3.0", "4.3.0", "4.3", "4.2.1", "4.2.0"};
  if (root) want.push_back("4.1.0");
  want.push_back(".notes");
  // The two 4.3.0 files keep the folder's listing order, so compare them as a set.
  ASSERT_EQ(versions, want);
  EXPECT_EQ(logs[0].content, "");
  std::set<std::string> both = {logs[2].content, logs[3].content};
  EXPECT_EQ(both, (std::set<std::string>{"md", "txt"}));
  EXPECT_EQ(logs[5].content, "two");  // a link to a file counts

  auto j = core::changelogs_to_json(logs);
  EXPECT_EQ(j[0].dump(), R"({"version":"10.0.0","content":""})");
}

TEST(Changelogs, VersionComparison) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {{"4.10.0", "4.9.0", 1}, {"4.3.0", "4.3", 1}, {"4.3.0", "4.3.0", 0},
               {"10.0.0", "9.0.0", 1}, {"4.3.0-beta", "4.3.0", 1}, {"4.03", "4.3", 0}, {".notes", "1.0", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(core::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(core::compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(CrashLog, RecordsAppendVerbatim) {
  TempDir dir;
  ASSERT_TRUE(core::append_crash_record(dir.path(), "", "", 0).ok());
  ASSERT_TRUE(core::append_crash_record(dir.path(), "boom\nagain", "at A\n  at B", 1734000000).ok());
  EXPECT_EQ(test::read_file(dir / "frontend_crashes.log"),
            "[Timestamp: 0] FRONTEND CRASH\nMessage: \nStack: \n-----------------------------------\n"
            "[Timestamp: 1734000000] FRONTEND CRASH\nMessage: boom\nagain\nStack: at A\n  at B\n"
            "-----------------------------------\n");
  auto missing = core::append_crash_record(dir / "no/such/folder", "m", "s", 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to open the crash log: No such file or directory (os error 2)");
}

TEST(GoogleCredentials, ClientFileVariants) {
  struct Case {
    const char* json;
    const char* id;
    const char* secret;
  } cases[] = {
      {R"({"web":{"client_id":"abc.apps","client_secret":"s3"}})", "abc.apps", "s3"},
      {R"({"installed":{"client_id":"x"}})", "", ""},
      {R"({"web":"text"})", "", ""},
      {R"({"web":{"client_id":7,"client_secret":"only"}})", "", "only"},
      {"[]", "", ""},
  };
  for (const auto& c : cases) {
    auto r = core::google_credentials_from(c.json);
    ASSERT_TRUE(r.ok()) << c.json;
    EXPECT_EQ(*r, (std::vector<std::string>{c.id, c.secret})) << c.json;
  }
  for (const char* bad : {"", "{", "{\"web\":}"}) {
    auto r = core::google_credentials_from(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("Failed to parse credentials: ", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), std::string("Failed to parse credentials: ").size());
  }
}

TEST(OpenAppUrl, OnlyAddressesWithASchemeAreOpened) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.com/a?b=c", true}, {"zillow://listing/1", true}, {"com.app+x-1.y://open", true},
      {"mailto:team@example.com", true},   {"tel:+15125550100", true},   {"MAILTO:x@y", true},
      {"/usr/bin/xterm", false},           {"file:///etc/passwd", false}, {"FILE://x", false},
      {"-e", false},                       {"--help", false},            {"https://a\nb", false},
      {"https://a\x7f", false},            {"", false},                  {"calc.exe", false},
      {"1http://x", false},                {"javascript:alert(1)", false}, {"https://", false},
      {"ht tp://x", false},                {"mailto:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::is_openable_url(c.url), c.ok) << c.url;
}

TEST(BuildSecrets, KnownValuesAreReplacedLongestFirst) {
  struct Case {
    std::string text;
    std::vector<std::string_view> values;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"key=abcdef123&x=abcdef123", {"abcdef123"}, "key=[redacted]&x=[redacted]"},
      {"short abcde stays", {"abcde", ""}, "short abcde stays"},
      {"the secret-and-more here", {"secret", "secret-and-more"}, "the [redacted] here"},
      {"nothing to find", {"absent-value"}, "nothing to find"},
      {"", {"abcdef"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::redact_known_values(c.text, c.values), c.want) << c.text;
}
