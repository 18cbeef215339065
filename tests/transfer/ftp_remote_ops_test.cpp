// Listing, delete, rename and make-directory over one kept vsftpd control connection, plain
// and with explicit TLS, checked against the server's own log and the files on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/utf8.hpp"
#include "helpers.hpp"
#include "servers.hpp"
#include "transfer/remote_ops.hpp"

using namespace lf;
using namespace lf::test;

namespace {

void set_mtime(const std::string& path, int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ::timegm(&tm);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

uint64_t size_of(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return static_cast<uint64_t>(st.st_size);
}

// The log's next command after the first occurrence of `first`, data-channel set-up skipped.
std::string command_after(const std::string& log, const std::string& first) {
  const std::string mark = "FTP command: Client \"127.0.0.1\", \"";
  auto p = log.find(mark + first + "\"");
  if (p == std::string::npos) return "<" + first + " not sent>";
  while (true) {
    auto q = log.find(mark, p + 1);
    if (q == std::string::npos) return "<nothing after>";
    q += mark.size();
    std::string cmd = log.substr(q, log.find('"', q) - q);
    if (cmd != "EPSV" && cmd != "PASV" && cmd.rfind("TYPE", 0) != 0 && cmd != "PBSZ 0" && cmd != "PROT P") return cmd;
    p = q;
  }
}

Json sorted(Json list) {
  std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  return list;
}

class FtpRemoteOps : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    pki = new TempDir();
    ca = new servers::TestCa(pki->path());
    cert = ca->issue("good", "127.0.0.1", "IP:127.0.0.1");
  }
  static void TearDownTestSuite() {
    delete ca;
    delete pki;
  }
  static TempDir* pki;
  static servers::TestCa* ca;
  static std::string cert;
};
TempDir* FtpRemoteOps::pki = nullptr;
servers::TestCa* FtpRemoteOps::ca = nullptr;
std::string FtpRemoteOps::cert;

}  // namespace

TEST_P(FtpRemoteOps, OperationsOnOneKeptConnection) {
  const std::string mode = GetParam();
  const std::string p = mode == "plain" ? "FTP " : "FTPS ";
  servers::FtpServers ftp(cert);
  const std::string& root = ftp.root;
  write_file(root + "/a.jpg", "abc");
  write_file(root + "/c.jpg", "c");
  write_file(root + "/report 2020.pdf", std::string(100, 'r'));
  ::mkdir((root + "/2021 photos").c_str(), 0755);
  ::mkdir((root + "/shoots").c_str(), 0755);
  ::mkdir((root + "/tree").c_str(), 0755);
  ::mkdir((root + "/tree/sub").c_str(), 0755);
  write_file(root + "/tree/sub/x.txt", "x");
  write_file(root + "/tree/y z.txt", "y");
  servers::must_run({"chown", "-R", servers::kUser, root});
  set_mtime(root + "/a.jpg", 2022, 7, 9);
  set_mtime(root + "/c.jpg", 2022, 7, 9);
  set_mtime(root + "/report 2020.pdf", 2020, 1, 1);
  set_mtime(root + "/2021 photos", 2021, 3, 3);
  set_mtime(root + "/shoots", 2021, 3, 3);
  set_mtime(root + "/tree", 2021, 3, 3);

  const uint64_t mar3_2021 = (3 * 2'628'000ull + 3 * 86'400 + 51 * 31'536'000ull) * 1000;
  const uint64_t jul9_2022 = (7 * 2'628'000ull + 9 * 86'400 + 52 * 31'536'000ull) * 1000;
  const uint64_t jan1_2020 = (2'628'000ull + 86'400 + 50 * 31'536'000ull) * 1000;
  Json expected_root = Json::array({
      {{"name", "2021 photos"}, {"is_dir", true}, {"size", size_of(root + "/2021 photos")}, {"modified", mar3_2021}},
      {{"name", "a.jpg"}, {"is_dir", false}, {"size", 3}, {"modified", jul9_2022}},
      {{"name", "c.jpg"}, {"is_dir", false}, {"size", 1}, {"modified", jul9_2022}},
      {{"name", "report 2020.pdf"}, {"is_dir", false}, {"size", 100}, {"modified", jan1_2020}},
      {{"name", "shoots"}, {"is_dir", true}, {"size", size_of(root + "/shoots")}, {"modified", mar3_2021}},
      {{"name", "tree"}, {"is_dir", true}, {"size", size_of(root + "/tree")}, {"modified", mar3_2021}},
  });

  const size_t connects_before = count_of(read_file(ftp.log()), "CONNECT: Client");  // the readiness probe
  auto r = invoke({"connect_ftp", connect_args(ftp.plain_port, mode).dump(),
                   "list_ftp_files", R"({"path":"/"})",
                   "list_ftp_files", R"({"path":"/missing"})",
                   "ftp_make_directory", R"({"path":"/shoots/new"})",
                   "ftp_rename", R"({"oldPath":"/a.jpg","newPath":"/shoots/b.jpg"})",
                   "ftp_delete", R"({"path":"/c.jpg","isDir":false})",
                   "ftp_delete", R"({"path":"/shoots/b.jpg","isDir":false})",
                   "ftp_delete", R"({"path":"/tree","isDir":true})",
                   "ftp_delete", R"({"path":"/nope.jpg","isDir":false})",
                   "ftp_delete", R"({"path":"/nowhere/a.jpg","isDir":false})",
                   "ftp_make_directory", R"({"path":"/missing/new"})",
                   "ftp_make_directory", R"({"path":"/shoots/new"})",
                   "ftp_rename", R"({"oldPath":"/nope","newPath":"/x"})",
                   "list_ftp_files", R"({"path":"/\r\nDELE report 2020.pdf"})",
                   "ftp_rename", R"({"oldPath":"/report 2020.pdf","newPath":"/x\nDELE c"})",
                   "list_ftp_files", R"({"path":"/shoots"})"},
                  {{"SSL_CERT_FILE", ca->ca_file()}});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 16u) << r.out << r.err;
  EXPECT_EQ(a[0], "\"Connected successfully\"");
  EXPECT_EQ(sorted(Json::parse(a[1])), expected_root) << a[1];
  EXPECT_EQ(a[2], "ERR /missing: no such folder on this server");  // never shown as an empty folder
  EXPECT_EQ(a[3], "\"Directory created\"");
  EXPECT_EQ(a[4], "\"Renamed /a.jpg to /shoots/b.jpg\"");
  EXPECT_EQ(a[5], "\"Item deleted\"");
  EXPECT_EQ(a[6], "\"Item deleted\"");
  EXPECT_EQ(a[7], "\"Item deleted\"");
  EXPECT_EQ(a[8].rfind("ERR " + p + "Remove File failed: 550 ", 0), 0u) << a[8];
  EXPECT_EQ(a[9].rfind("ERR Server rejected path: 550 ", 0), 0u) << a[9];
  EXPECT_EQ(a[10].rfind("ERR Server rejected parent directory: 550 ", 0), 0u) << a[10];
  EXPECT_EQ(a[11].rfind("ERR " + p + "Mkdir failed: 550 ", 0), 0u) << a[11];
  EXPECT_EQ(a[12].rfind("ERR " + p + "Rename failed: 550 ", 0), 0u) << a[12];
  EXPECT_EQ(a[13], "ERR Invalid path: it contains a line break or NUL character");
  EXPECT_EQ(a[14], "ERR Invalid path: it contains a line break or NUL character");
  auto shoots = Json::parse(a[15]);  // the connection still works after the refusals
  ASSERT_EQ(shoots.size(), 1u);
  EXPECT_EQ(shoots[0]["name"], "new");

  EXPECT_TRUE(exists(root + "/shoots/new"));
  EXPECT_FALSE(exists(root + "/a.jpg"));
  EXPECT_FALSE(exists(root + "/c.jpg"));
  EXPECT_FALSE(exists(root + "/shoots/b.jpg"));
  EXPECT_FALSE(exists(root + "/tree"));
  EXPECT_TRUE(exists(root + "/report 2020.pdf"));

  std::string log = read_file(ftp.log());
  EXPECT_EQ(count_of(log, "CONNECT: Client") - connects_before, 1u) << "the control connection was not kept";
  EXPECT_EQ(count_of(log, "OK LOGIN"), 1u);
  EXPECT_EQ(command_after(log, "CWD /"), "LIST");
  EXPECT_EQ(command_after(log, "CWD /shoots"), "MKD new");
  EXPECT_EQ(command_after(log, "RNFR /a.jpg"), "RNTO /shoots/b.jpg");
  EXPECT_NE(log.find("\"CWD /\"\n"), std::string::npos);
  EXPECT_NE(log.find("\"DELE c.jpg\""), std::string::npos);
  EXPECT_NE(log.find("\"DELE b.jpg\""), std::string::npos);
  EXPECT_NE(log.find("\"DELE /tree/sub/x.txt\""), std::string::npos);
  EXPECT_NE(log.find("\"RMD /tree\""), std::string::npos);
  EXPECT_EQ(log.find("DELE report"), std::string::npos);
  EXPECT_EQ(log.find("DELE c\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpRemoteOps, ::testing::Values("plain", "explicit"));

TEST(RemotePath, SplitAndJoin) {
  using lf::transfer::split_remote_path;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/a.jpg", "/", "a.jpg"}, {"a.jpg", "/", "a.jpg"}, {"/shoots/new", "/shoots", "new"},
      {"x/y", "x", "y"},         {"/a/b/", "/a/b", ""}};
  for (auto [path, parent, name] : cases) {
    auto s = split_remote_path(path);
    EXPECT_EQ(s.parent, parent) << path;
    EXPECT_EQ(s.name, name) << path;
  }
  EXPECT_EQ(lf::transfer::join_remote("/", "a"), "/a");
  EXPECT_EQ(lf::transfer::join_remote("/x", "a"), "/x/a");
}

namespace {

// The form a listing gives a name whose bytes are not UTF-8 (each such byte as U+EF00 + byte).
std::string shown(const std::string& bytes) { return lf::escape_name_bytes(bytes); }

}  // namespace

TEST_P(FtpRemoteOps, NamesThatAreNotUtf8StayApartAndEachOperationActsOnItsOwnFile) {
  const std::string mode = GetParam();
  servers::FtpServers ftp(cert);
  const std::string& root = ftp.root;
  const std::string acute = "caf\xE9.jpg", grave = "caf\xE8.jpg", folder = "d\xE9j\xE0";
  write_file(root + "/" + acute, "acute");
  write_file(root + "/" + grave, "grave, longer");
  ::mkdir((root + "/" + folder).c_str(), 0755);
  write_file(root + "/" + folder + "/" + acute, "inside");
  servers::must_run({"chown", "-R", servers::kUser, root});
  TempDir local;
  ::mkdir((local / "a").c_str(), 0755);
  ::mkdir((local / "b").c_str(), 0755);
  ::mkdir((local / "c").c_str(), 0755);
  auto dl = [&](const std::string& remote, const std::string& to, bool dir) {
    return Json{{"remotePath", remote}, {"localTargetDir", to}, {"isDir", dir}, {"speedLimitMbps", 0.0}}.dump();
  };
  write_file(local / "new shot.jpg", "uploaded");
  Json up = connect_args(ftp.plain_port, mode);
  up.update({{"localPath", local / "new shot.jpg"}, {"remoteTarget", "/" + shown(folder)}, {"isDirectory", false},
             {"conflictAction", "overwrite"}, {"speedLimitMbps", 0.0}});
  auto r = invoke({"connect_ftp", connect_args(ftp.plain_port, mode).dump(),
                   "list_ftp_files", R"({"path":"/"})",
                   "ftp_download", dl("/" + shown(acute), local / "a", false),
                   "ftp_download", dl("/" + shown(grave), local / "b", false),
                   "upload_file_ftp", up.dump(),
                   "list_ftp_files", Json{{"path", "/" + shown(folder)}}.dump(),
                   "ftp_download", dl("/" + shown(folder), local / "c", true),
                   "ftp_delete", Json{{"path", "/" + shown(acute)}, {"isDir", false}}.dump(),
                   "ftp_rename", Json{{"oldPath", "/" + shown(grave)}, {"newPath", "/" + shown(grave) + " 2"}}.dump(),
                   "list_ftp_files", R"({"path":"/"})",
                   "ftp_delete", Json{{"path", "/" + shown(grave) + " 2"}, {"isDir", false}}.dump(),
                   "ftp_delete", Json{{"path", "/" + shown(folder)}, {"isDir", true}}.dump(),
                   "list_ftp_files", R"({"path":"/"})"},
                  {{"SSL_CERT_FILE", ca->ca_file()}});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 13u) << r.out << r.err;
  auto names = [](const std::string& answer) {
    std::vector<std::string> out;
    for (const auto& e : Json::parse(answer)) out.push_back(e["name"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> two = {shown(grave), shown(acute), shown(folder)};
  std::sort(two.begin(), two.end());
  EXPECT_EQ(names(a[1]), two) << a[1];
  EXPECT_EQ(a[2], "\"Download successful\"");
  EXPECT_EQ(a[3], "\"Download successful\"");
  EXPECT_EQ(read_file(local / ("a/" + acute)), "acute");
  EXPECT_EQ(read_file(local / ("b/" + grave)), "grave, longer");
  // The upload landed in the folder (its listing, and the copy the folder download brought back).
  EXPECT_EQ(names(a[5]), (std::vector<std::string>{shown(acute), "new shot.jpg"})) << a[4];
  EXPECT_EQ(a[6], "\"Download successful\"");
  EXPECT_EQ(read_file(local / ("c/" + folder + "/" + acute)), "inside");
  EXPECT_EQ(read_file(local / ("c/" + folder + "/new shot.jpg")), "uploaded");
  EXPECT_EQ(a[7], "\"Item deleted\"");
  EXPECT_FALSE(exists(root + "/" + acute));
  EXPECT_EQ(a[8].rfind("\"Renamed ", 0), 0u) << a[8];
  EXPECT_EQ(names(a[9]), (std::vector<std::string>{shown(grave) + " 2", shown(folder)})) << a[9];
  // The renamed file is the grave one (its size), gone by the end of the run.
  for (const auto& e : Json::parse(a[9])) {
    if (e["name"] == shown(grave) + " 2") {
      EXPECT_EQ(e["size"], 13u);
    }
  }
  EXPECT_EQ(a[10], "\"Item deleted\"");
  EXPECT_FALSE(exists(root + "/" + grave + " 2"));
  EXPECT_EQ(a[11], "\"Item deleted\"");
  EXPECT_FALSE(exists(root + "/" + folder));
  EXPECT_EQ(a[12], "[]");
}

// Names that are valid UTF-8 but hold characters of the range the listing uses for raw bytes
// (U+EF80..U+EFFF): a local file or folder uploaded keeps its own bytes on the server, and a
// server file of such a name comes down under its own bytes.
TEST_P(FtpRemoteOps, NamesHoldingTheEscapeRangeKeepTheirBytesBothWays) {
  const std::string mode = GetParam();
  servers::FtpServers ftp(cert);
  const std::string& root = ftp.root;
  const std::string mark = "\xEE\xBE\xA9";  // U+EFA9, the form a raw byte 0xA9 is listed in
  const std::string on_server = "server" + mark + ".jpg", file = "local" + mark + ".jpg", folder = "shoot" + mark;
  write_file(root + "/" + on_server, "from the server");
  servers::must_run({"chown", "-R", servers::kUser, root});
  TempDir local;
  write_file(local / file, "one file");
  ::mkdir((local / folder).c_str(), 0755);
  write_file(local / (folder + "/inside" + mark + ".jpg"), "in the folder");
  ::mkdir((local / "down").c_str(), 0755);
  auto upload = [&](const std::string& path, bool dir) {
    Json up = connect_args(ftp.plain_port, mode);
    up.update({{"localPath", path}, {"remoteTarget", "/"}, {"isDirectory", dir}, {"conflictAction", "overwrite"},
               {"speedLimitMbps", 0.0}});
    return up.dump();
  };
  auto r = invoke({"connect_ftp", connect_args(ftp.plain_port, mode).dump(),
                   "list_ftp_files", R"({"path":"/"})",
                   "ftp_download", Json{{"remotePath", "/" + shown(on_server)}, {"localTargetDir", local / "down"},
                                        {"isDir", false}, {"speedLimitMbps", 0.0}}.dump(),
                   "upload_file_ftp", upload(local / file, false),
                   "upload_file_ftp", upload(local / folder, true)},
                  {{"SSL_CERT_FILE", ca->ca_file()}});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 5u) << r.out << r.err;
  ASSERT_EQ(Json::parse(a[1]).size(), 1u) << a[1];
  EXPECT_EQ(Json::parse(a[1])[0]["name"], shown(on_server));
  EXPECT_EQ(a[2], "\"Download successful\"");
  EXPECT_EQ(read_file(local / ("down/" + on_server)), "from the server");
  EXPECT_TRUE(exists(root + "/" + file)) << a[3];
  EXPECT_EQ(read_file(root + "/" + file), "one file");
  EXPECT_TRUE(exists(root + "/" + folder + "/inside" + mark + ".jpg")) << a[4];
  EXPECT_EQ(read_file(root + "/" + folder + "/inside" + mark + ".jpg"), "in the folder");
}
