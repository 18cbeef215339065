// list_ftp_files over a server that answers LIST (and MLSD) with scripted lines of real
// servers' forms: the exact FileEntry JSON, in the server's order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>

#include "helpers.hpp"
#include "transfer/listing_parse.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;

TEST(ScriptedList, UnixAndDosLinesGiveExactEntries) {
  servers::ScriptedListServer server(
      "total 12\r\n"
      "drwxr-xr-x 2 u g 4096 Jan 5 12:30 My Folder\r\n"
      "-rw-r--r-- 1 u g 100 Jan 01 2020 report 2020.pdf\r\n"
      "lrwxrwxrwx 1 u g 7 Mar 3 2021 link -> target\r\n"
      "drwxr-xr-x 3 u g 4096 Mar 3 2021 2021 photos\r\n"
      "drwxr-xr-x 2 u g 4096 Mar 3 2021 .\r\n"
      "03-14-24 09:05PM <DIR> Kitchen\r\n"
      "01-05-24 12:10AM 2048 img2048.jpg\r\n"
      "03-14-24 09:05PM 1024 photo 1024.jpg\r\n");
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files",
                   R"({"path":"/shoots"})", "list_ftp_files", R"({"path":"/missing"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out << r.err;
  EXPECT_EQ(a[0], "\"Connected successfully\"");
  const uint64_t year_now = static_cast<uint64_t>(std::time(nullptr)) / 31'556'926 + 1970;
  const uint64_t jan5 = (2'628'000 + 5 * 86'400 + 12 * 3600 + 30 * 60 + (year_now - 1970) * 31'536'000) * 1000;
  const std::string expected =
      R"([{"name":"My Folder","is_dir":true,"size":4096,"modified":)" + std::to_string(jan5) + "}," +
      R"({"name":"report 2020.pdf","is_dir":false,"size":100,"modified":1579514400000},)"
      R"({"name":"link","is_dir":false,"size":7,"modified":1616479200000},)"
      R"({"name":"2021 photos","is_dir":true,"size":4096,"modified":1616479200000},)"
      R"({"name":"Kitchen","is_dir":true,"size":0,"modified":1712113500000},)"
      R"({"name":"img2048.jpg","is_dir":false,"size":2048,"modified":1706004600000},)"
      R"({"name":"photo 1024.jpg","is_dir":false,"size":1024,"modified":1712113500000}])";
  // The link leads nowhere on this server: still listed, as the file it is, its own size.
  EXPECT_EQ(a[1], expected);
  // A folder the server will not enter is not shown as an empty one.
  EXPECT_EQ(a[2], "ERR /missing: no such folder on this server");
}

TEST(ScriptedList, NamesThatAreNotUtf8AnswerInAFormThatKeepsTheirBytes) {
  // Latin-1 and Shift-JIS names of old servers: each byte that is not UTF-8 is written as
  // U+EF00 + byte, so the two names below stay apart and come back as their own bytes.
  servers::ScriptedListServer server(
      "-rw-r--r-- 1 u g 5 Jan 01 2020 caf\xe9.jpg\r\n"
      "-rw-r--r-- 1 u g 6 Jan 01 2020 caf\xe8.jpg\r\n"
      "drwxr-xr-x 2 u g 4096 Jan 01 2020 \x83\x65\x83\x58\x83\x67\r\n");
  // A watchdog, not a speed limit: a lost answer would leave the driver waiting for ever.
  auto r = run_program({"timeout", "60", LF_INVOKE_PATH, "connect_ftp", connect_args(server.port, "plain").dump(),
                        "list_ftp_files", R"({"path":"/shoots"})", "get_app_version", "{}"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out << r.err;
  EXPECT_EQ(a[1],
            R"([{"name":"caf)" "\xEE\xBF\xA9" R"(.jpg","is_dir":false,"size":5,"modified":1579514400000},)"
            R"({"name":"caf)" "\xEE\xBF\xA8" R"(.jpg","is_dir":false,"size":6,"modified":1579514400000},)"
            R"({"name":")" "\xEE\xBE\x83" "e" "\xEE\xBE\x83" "X" "\xEE\xBE\x83" R"(g","is_dir":true,"size":4096,"modified":1579514400000}])");
  EXPECT_EQ(a[2], "\"106263\"");
}

TEST(ScriptedList, MlsdIsPreferredWhenFeatAnnouncesMlst) {
  servers::ScriptedListServer server("-rw-r--r-- 1 u g 1 Jan 01 2020 from-list.jpg\r\n",
                                     "type=cdir;modify=20240105150400;perm=el; /shoots\r\n"
                                     "type=file;size=1024;modify=20240105150400;perm=r; photo one.jpg\r\n"
                                     "type=dir;modify=20231231235959;perm=el; Kitchen\r\n");
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  EXPECT_EQ(a[1], R"([{"name":"photo one.jpg","is_dir":false,"size":1024,"modified":1706058240000},)"
                  R"({"name":"Kitchen","is_dir":true,"size":0,"modified":1705708740000}])");
  EXPECT_NE(server.log().find("MLSD"), std::string::npos);
}

TEST(ScriptedList, LinesOfNoKnownFormAreLeftOutAndCountedInTheLog) {
  servers::ScriptedListServer server(
      "total 3\r\n"
      "-rw-r--r-- 1 u g 5 Jan 01 2020 good.jpg\r\n"
      "2009 %%%%%\r\n"
      "this line is in no form any server writes\r\n");
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  EXPECT_EQ(a[1], R"([{"name":"good.jpg","is_dir":false,"size":5,"modified":1579514400000}])");
  EXPECT_NE(r.out.find("Listing of /shoots: skipped 2 lines of no known form"), std::string::npos) << r.out;
}

TEST(ScriptedList, MlsdRefusedFallsBackToListForTheRestOfTheConnection) {
  servers::ScriptedListServer server("-rw-r--r-- 1 u g 1 Jan 01 2020 from-list.jpg\r\n", "@refuse");
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})",
                   "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out << r.err;
  const std::string from_list = R"([{"name":"from-list.jpg","is_dir":false,"size":1,"modified":1579514400000}])";
  EXPECT_EQ(a[1], from_list);
  EXPECT_EQ(a[2], from_list);
  EXPECT_EQ(count_of(server.log(), "MLSD /"), 1u) << server.log();
}

TEST(ScriptedList, ServersOwnMlsdEntries) {
  servers::ScriptedListServer server("this LIST must not be used\r\n", "@real");
  write_file(server.root + "/shoots/two words.jpg", std::string(1500, 'x'));
  write_file(server.root + "/shoots/ leading.jpg", "x");
  ::mkdir((server.root + "/shoots/Kitchen").c_str(), 0755);
  for (const char* name : {"two words.jpg", " leading.jpg", "Kitchen"}) {
    // 2020-01-05 12:30:00 UTC
    timespec ts[2] = {{1578227400, 0}, {1578227400, 0}};
    ::utimensat(AT_FDCWD, (server.root + "/shoots/" + name).c_str(), ts, 0);
  }
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  auto list = Json::parse(a[1]);
  std::sort(list.begin(), list.end(), [](const Json& x, const Json& y) { return x["name"] < y["name"]; });
  const uint64_t jan5 = (2'628'000ull + 5 * 86'400 + 12 * 3600 + 30 * 60 + 50 * 31'536'000ull) * 1000;
  ASSERT_EQ(list.size(), 3u) << a[1];
  EXPECT_EQ(list[0], Json({{"name", " leading.jpg"}, {"is_dir", false}, {"size", 1}, {"modified", jan5}}));
  EXPECT_EQ(list[1]["name"], "Kitchen");
  EXPECT_EQ(list[1]["is_dir"], true);
  EXPECT_EQ(list[1]["modified"], jan5);
  EXPECT_EQ(list[2], Json({{"name", "two words.jpg"}, {"is_dir", false}, {"size", 1500}, {"modified", jan5}}));
  EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
}

namespace corpus_links {

std::string unescaped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == '\\') out += '\\';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += std::string{'\\', c};
    }
  }
  return out;
}

// The corpus's single lines the reader takes as one link, each with its name and own size.
std::vector<std::pair<std::string, lf::transfer::FileEntry>> link_lines() {
  std::ifstream in(std::string(LF_SOURCE_DIR) + "/tests/transfer/data/listing_corpus.tsv");
  std::vector<std::pair<std::string, lf::transfer::FileEntry>> out;
  for (std::string raw; std::getline(in, raw);) {
    if (raw.empty() || raw[0] == '#') continue;
    const size_t last = raw.find('\t', raw.find('\t', raw.find('\t') + 1) + 1);
    if (last == std::string::npos) continue;
    const std::string line = unescaped(raw.substr(last + 1));
    if (line.find_first_of("\r\n") != std::string::npos) continue;
    auto got = lf::transfer::parse_listing({line}, lf::transfer::now_epoch_secs()).entries;
    if (got.size() == 1 && got[0].is_link) out.emplace_back(line, got[0]);
  }
  return out;
}

}  // namespace corpus_links

// Every link line of the real-world corpus, served as one folder where none of them leads
// anywhere: each is still listed, under its own name, as a file of its own size.
TEST(ScriptedList, EveryLinkOfTheCorpusStaysListed) {
  const auto lines = corpus_links::link_lines();
  ASSERT_GE(lines.size(), 10u);
  std::string body;
  std::multiset<std::pair<std::string, uint64_t>> want;
  for (const auto& [line, e] : lines) {
    body += line + "\r\n";
    want.insert({e.name, e.size});
  }
  servers::ScriptedListServer server(body);
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "list_ftp_files", R"({"path":"/shoots"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  std::multiset<std::pair<std::string, uint64_t>> got;
  for (const auto& e : Json::parse(a[1])) {
    EXPECT_EQ(e["is_dir"], false) << e.dump();
    got.insert({e["name"].get<std::string>(), e["size"].get<uint64_t>()});
  }
  EXPECT_EQ(got, want) << a[1];
}

// A server whose LIST names none of its MLSD entries cannot show which of them are links: a
// folder delete is refused before anything in it goes, and so is a folder download.
TEST(ScriptedList, AWalkThatCannotTellLinksApartIsRefused) {
  servers::ScriptedListServer server("-rw-r--r-- 1 u g 5 Jan 01 2020 not-these.jpg\r\n", "@real");
  ::mkdir((server.root + "/shoots/sub").c_str(), 0755);
  write_file(server.root + "/shoots/sub/a.jpg", "a");
  write_file(server.root + "/shoots/b.jpg", "b");
  TempDir local;
  auto r = invoke({"connect_ftp", connect_args(server.port, "plain").dump(), "ftp_delete",
                   R"({"path":"/shoots","isDir":true})", "ftp_download",
                   Json{{"remotePath", "/shoots"}, {"localTargetDir", local.path()}, {"isDir", true},
                        {"speedLimitMbps", 0}}.dump()});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out << r.err;
  const std::string why = "/shoots: the server does not show which entries are links (its LIST names none of the "
                          "entries of its MLSD)";
  EXPECT_EQ(a[1], "ERR Failed to delete dir /shoots: " + why + ", so it is not deleted with what it holds");
  EXPECT_EQ(a[2], "ERR Download failed: " + why);
  EXPECT_EQ(read_file(server.root + "/shoots/sub/a.jpg"), "a");
  EXPECT_EQ(read_file(server.root + "/shoots/b.jpg"), "b");
}
