// list_ftp_files over the scripted server for what a listing's size and names can do: a
// million entries answered (within 250 MB, by GNU time), one entry past the bound refused
// with its reason, and names that are not one path part never listed nor acted on.
#include <gtest/gtest.h>

#include <regex>

#include "helpers.hpp"
#include "transfer/listing_parse.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;

namespace {

std::string eplf_lines(size_t n) {
  std::string out;
  out.reserve(n * 18);
  for (size_t i = 0; i < n; ++i) out += "+s1,\tf" + std::to_string(i) + "\r\n";
  return out;
}

std::string unix_lines(size_t n) {
  std::string out;
  out.reserve(n * 60);
  char line[96];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "-rw-r--r-- 1 ftp ftp %7zu Jan 05 12:30 IMG_%06zu.jpg\r\n", 100000 + i % 900000, i);
    out += line;
  }
  return out;
}

// The driver under GNU time: its answers, and its peak resident memory in MiB.
struct Measured {
  RunResult run;
  double peak_mib = 0;
};

Measured invoke_measured(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/time", "-v", LF_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Measured m;
  m.run = run_program(argv);
  std::smatch got;
  if (std::regex_search(m.run.err, got, std::regex(R"(Maximum resident set size \(kbytes\): (\d+))")))
    m.peak_mib = std::stod(got[1]) / 1024;
  return m;
}

}  // namespace

TEST(ListingServer, AMillionEntriesAreAnsweredAndOneMoreIsRefused) {
  {
    servers::ScriptedListServer server(unix_lines(transfer::kMaxListingEntries));
    auto m = invoke_measured({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files",
                              R"({"path":"/shoots"})"});
    auto a = answers(m.run);
    ASSERT_EQ(a.size(), 2u) << m.run.err.substr(0, 2000);
    EXPECT_EQ(count_of(a[1], "\"is_dir\":false"), transfer::kMaxListingEntries);
    EXPECT_EQ(a[1].rfind(R"([{"name":"IMG_000000.jpg","is_dir":false,"size":100000,"modified":)", 0), 0u);
    ASSERT_GT(m.peak_mib, 0) << m.run.err;
    EXPECT_LT(m.peak_mib, 250) << "peak resident memory of a million entries";
  }
  {
    // 1,000,001 tiny EPLF lines (17 MB): refused as the byte cap refuses, not answered.
    servers::ScriptedListServer server(eplf_lines(transfer::kMaxListingEntries + 1));
    auto m = invoke_measured({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files",
                              R"({"path":"/shoots"})", "get_app_version", "{}"});
    auto a = answers(m.run);
    ASSERT_EQ(a.size(), 3u) << m.run.out.substr(0, 2000);
    EXPECT_EQ(a[1], "ERR FTP List failed: the listing has more than 1,000,000 entries");
    EXPECT_LT(m.peak_mib, 250);
  }
}

TEST(ListingServer, NamesThatAreNotOnePathPartAreLeftOutWithTheSkippingLine) {
  servers::ScriptedListServer server(std::string("-rw-r--r-- 1 u g 5 Jan 01 2020 good.jpg\r\n"
                                                 "-rw-r--r-- 1 u g 5 Jan 01 2020 ../escape1\r\n"
                                                 "drwxr-xr-x 2 u g 4096 Jan 01 2020 ../../escape2\r\n"
                                                 "-rw-r--r-- 1 u g 5 Jan 01 2020 a/b\r\n"
                                                 "-rw-r--r-- 1 u g 5 Jan 01 2020 x\\y\r\n"
                                                 "-rw-r--r-- 1 u g 5 Jan 01 2020 nul") +
                                     std::string(1, '\0') + "name\r\n" + "type=file;size=3; ..\r\n");
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  EXPECT_EQ(a[1], R"([{"name":"good.jpg","is_dir":false,"size":5,"modified":1579514400000}])");
  EXPECT_EQ(count_of(r.out, "Skipping an unsafe remote name in /shoots"), 5u) << r.out;
}

TEST(ListingServer, SingleItemCommandsRefuseNamesThatStepOutOfTheirFolder) {
  servers::ScriptedListServer server("-rw-r--r-- 1 u g 5 Jan 01 2020 good.jpg\r\n");
  TempDir local, sources;
  write_file(sources / "kitchen.jpg", "x");
  write_file(sources / "odd\\name.jpg", "x");
  auto upload = [&](const std::string& path, const std::string& target) {
    Json up = connect_args(server.port, "plain");
    up.update({{"localPath", path}, {"remoteTarget", target}, {"isDirectory", false}, {"conflictAction", "overwrite"},
               {"speedLimitMbps", 0.0}});
    return up.dump();
  };
  const std::string refused = R"(ERR Invalid path: "..")";
  struct Case {
    const char* command;
    std::string args;
    std::string answer_start;
  };
  const std::vector<Case> cases = {
      {"ftp_rename", R"({"oldPath":"/shoots/../../escape1","newPath":"/shoots/kept"})", refused},
      {"ftp_rename", R"({"oldPath":"/shoots/good.jpg","newPath":"/shoots/../moved.jpg"})", refused},
      {"ftp_delete", R"({"path":"/shoots/../../escape1","isDir":true})", refused},
      {"ftp_delete", R"({"path":"/shoots/../escape1","isDir":false})", refused},
      {"ftp_delete", R"({"path":"/shoots/x\\y","isDir":false})", R"(ERR Invalid path: "x\y")"},
      {"ftp_make_directory", R"({"path":"/shoots/../made"})", refused},
      {"ftp_make_directory", R"({"path":"/shoots/a\\b"})", R"(ERR Invalid path: "a\b")"},
      {"ftp_download", Json{{"remotePath", "/shoots/../good.jpg"}, {"localTargetDir", local.path()}, {"isDir", false},
                            {"speedLimitMbps", 0}}.dump(),
       refused},
      {"ftp_download", Json{{"remotePath", "/shoots/./good.jpg"}, {"localTargetDir", local.path()}, {"isDir", false},
                            {"speedLimitMbps", 0}}.dump(),
       R"(ERR Invalid path: ".")"},
      {"upload_file_ftp", upload(sources / "kitchen.jpg", "/shoots/../.."), refused},
      {"upload_file_ftp", upload(sources / "odd\\name.jpg", "/shoots"), R"(ERR Invalid path: "odd\name.jpg")"},
  };
  std::vector<std::string> args = {"connect_ftp", connect_args(server.port, "plain").dump()};
  for (const auto& c : cases) args.insert(args.end(), {c.command, c.args});
  auto r = invoke(args);
  auto a = answers(r);
  ASSERT_EQ(a.size(), cases.size() + 1) << r.out << r.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args);
    EXPECT_EQ(a[i + 1].rfind(cases[i].answer_start, 0), 0u) << a[i + 1];
  }
  const std::string log = server.log();
  for (const char* verb : {"CMD RNFR", "CMD RNTO", "CMD DELE", "CMD RMD", "CMD MKD", "CMD RETR", "CMD STOR", "CMD CWD"})
    EXPECT_EQ(log.find(verb), std::string::npos) << verb << "\n" << log;
  EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}
