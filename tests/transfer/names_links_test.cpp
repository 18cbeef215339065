// Names and links as servers really hold them, through the commands against real servers
// (vsftpd, sshd, proftpd): names that are not UTF-8, names near the length limit, a file that
// cannot come down amid others, and links to files, folders, outside and nowhere. Every byte
// is checked by SHA-256 on the server's disk or the local one.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "helpers.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;
namespace fs = std::filesystem;

namespace {


std::string bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + seed * 7 + i / 251);
  return s;
}

// Every regular file below `root` (links not followed) by relative path, as its SHA-256.
std::map<std::string, std::string> digests_below(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink())
      out[fs::relative(it->path(), root).string()] = sha256(read_file(it->path().string()));
  return out;
}

Json upload_args(const std::string& local, const std::string& target, uint16_t port, const std::string& mode) {
  return Json{{"localPath", local}, {"remoteTarget", target}, {"isDirectory", true}, {"conflictAction", "overwrite"},
              {"host", "127.0.0.1"}, {"port", port}, {"username", servers::kUser}, {"password", servers::kPassword},
              {"tlsMode", mode}, {"speedLimitMbps", 0}};
}

Json download_args(const std::string& remote, const std::string& local, bool dir = true) {
  return Json{{"remotePath", remote}, {"localTargetDir", local}, {"isDir", dir}, {"speedLimitMbps", 0}};
}

// proftpd from the tools folder (scripts/setup --test), plain FTP with MLSD, chrooted to its
// root, as the test user logs in.
struct ProFtpd {
  ProFtpd() {
    servers::ensure_test_user();
    ::chmod(dir.path().c_str(), 0755);
    root = servers::make_user_folder(dir / "root");
    port = free_port();
    const std::string conf = dir / "proftpd.conf";
    write_file(conf, "ServerType standalone\nPort " + std::to_string(port) +
                         "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser root\nGroup root\n"
                         "PidFile " + (dir / "pid") + "\nScoreboardFile " + (dir / "score") +
                         "\nDelayTable none\nWtmpLog off\nDefaultRoot " + root +
                         "\nRequireValidShell off\nAuthOrder mod_auth_unix.c\nShowSymlinks on\n"
                         "<Directory />\n  AllowOverwrite on\n</Directory>\n");
    process = servers::Process({binary(), "-n", "-q", "-c", conf}, dir / "proftpd.out");
    servers::wait_for_port(port, process, dir / "proftpd.out");
  }
  static std::string binary() { return std::string(LF_SOURCE_DIR) + "/.tools/ftpd/usr/sbin/proftpd"; }
  TempDir dir;
  std::string root;
  uint16_t port = 0;
  servers::Process process;
};

}  // namespace

// Two names that differ only in a Latin-1 byte (copies from old machines and zip files carry
// them) stay two files on the server and come back down as two, each with its own bytes.
TEST(Names, NamesThatAreNotUtf8StayApartUpAndDown) {
  servers::AllServers all;
  ProFtpd pro;
  struct Case {
    std::string mode;
    uint16_t port;
    std::string target, served;  // the folder as the client names it, the same on disk
  };
  const std::map<std::string, std::string> files = {{"Salle \xe0 manger.jpg", bytes(70'000, 1)},
                                                    {"Salle \xe8 manger.jpg", bytes(90'000, 2)},
                                                    {"caf\xc3\xa9.jpg", bytes(1'000, 3)}};
  for (const auto& c : {Case{"plain", all.ftp.plain_port, "/", all.ftp.root}, Case{"plain", pro.port, "/", pro.root},
                        Case{"sftp", all.ssh.port, all.ssh.root, all.ssh.root}}) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.port));
    TempDir local;
    const std::string shoot = local / "shoot";
    fs::create_directory(shoot);
    std::map<std::string, std::string> want;
    for (const auto& [name, data] : files) {
      write_file(shoot + "/" + name, data);
      want[name] = sha256(data);
    }
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    auto r = core.call("upload_file_ftp", upload_args(shoot, c.target, c.port, c.mode));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(digests_below(c.served + "/shoot"), want);
    EXPECT_EQ(core.event_count("upload-file-done"), files.size());
    for (const auto& e : core.events("upload-file-done")) EXPECT_EQ(e["skipped"], false);

    TempDir back;
    auto d = core.call("ftp_download", download_args((c.mode == "sftp" ? c.served : "") + "/shoot", back.path()));
    ASSERT_EQ(d.value, "Download successful") << d.error;
    EXPECT_EQ(digests_below(back / "shoot"), want);
    fs::remove_all(c.served + "/shoot");
  }
}

// Names up to the limit of the folder come down whole (the hidden name is the one cut), and
// a file that cannot come down is named while the others still come.
TEST(Names, LongNamesComeDownAndAFileThatCannotIsNamedAmongTheRest) {
  servers::AllServers all;
  struct Case {
    std::string mode;
    uint16_t port;
    std::string remote, served;
  };
  for (const auto& c : {Case{"plain", all.ftp.plain_port, "/shoot", all.ftp.root + "/shoot"},
                        Case{"sftp", all.ssh.port, all.ssh.root + "/shoot", all.ssh.root + "/shoot"}}) {
    SCOPED_TRACE(c.mode);
    fs::create_directories(c.served + "/rooms");
    std::map<std::string, std::string> want;
    for (size_t len : {200, 240, 241, 250, 255}) {
      const std::string name = std::string(len - 4, 'k') + ".jpg";
      const std::string data = bytes(5'000 + len, static_cast<int>(len));
      write_file(c.served + "/rooms/" + name, data);
      want["rooms/" + name] = sha256(data);
    }
    write_file(c.served + "/a.jpg", bytes(3'000, 9));
    want["a.jpg"] = sha256(bytes(3'000, 9));
    servers::must_run({"chmod", "-R", "a+rX", c.served});
    // one file the account may not read
    write_file(c.served + "/rooms/locked.jpg", "not for this account");
    ::chmod((c.served + "/rooms/locked.jpg").c_str(), 0600);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    TempDir local;
    auto d = core.call("ftp_download", download_args(c.mode == "sftp" ? c.remote : "/shoot", local.path()));
    ASSERT_FALSE(d.ok);
    EXPECT_EQ(d.error.rfind("Download incomplete: 1 of 7 files did not come down; the first: ", 0), 0u) << d.error;
    EXPECT_NE(d.error.find("/shoot/rooms/locked.jpg: "), std::string::npos) << d.error;
    EXPECT_EQ(digests_below(local / "shoot"), want);
    // a single file of 255 bytes' name
    const std::string longest = std::string(251, 'k') + ".jpg";
    TempDir single;
    auto one = core.call("ftp_download",
                         download_args((c.mode == "sftp" ? c.remote : "/shoot") + "/rooms/" + longest, single.path(), false));
    ASSERT_EQ(one.value, "Download successful") << one.error;
    EXPECT_EQ(digests_below(single.path()), (std::map<std::string, std::string>{{longest, want["rooms/" + longest]}}));
    fs::remove_all(c.served);
  }
}

// Links on the server: listed as what they lead to, or as the file a link is when it leads
// nowhere; a folder download takes a link to a file or to a folder within it, and passes over
// a link that leads out of it, back into a folder it lies in, or nowhere.
TEST(Links, ListedAsWhatTheyLeadToAndFollowedOnlyWithinTheFolder) {
  servers::AllServers all;
  ProFtpd pro;
  struct Case {
    std::string name;
    std::string mode;
    uint16_t port;
    std::string remote, served;
  };
  for (const auto& c : {Case{"proftpd MLSD", "plain", pro.port, "/shoot", pro.root + "/shoot"},
                        Case{"vsftpd LIST", "plain", all.ftp.plain_port, "/shoot", all.ftp.root + "/shoot"},
                        Case{"sshd", "sftp", all.ssh.port, all.ssh.root + "/shoot", all.ssh.root + "/shoot"}}) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.served + "/sub");
    const std::string photo = bytes(1'000, 4), inner = bytes(20'000, 5);
    write_file(c.served + "/photo.jpg", photo);
    write_file(c.served + "/sub/inner.jpg", inner);
    fs::create_directories(c.served + "/../elsewhere");
    write_file(c.served + "/../elsewhere/secret.jpg", "outside the folder");
    fs::create_symlink("photo.jpg", c.served + "/link.jpg");
    fs::create_directory_symlink("sub", c.served + "/sublink");
    fs::create_directory_symlink("../elsewhere", c.served + "/out");
    fs::create_symlink("../elsewhere/secret.jpg", c.served + "/outfile.jpg");
    fs::create_symlink("nothere.jpg", c.served + "/dangling.jpg");
    fs::create_directory_symlink("..", c.served + "/sub/up");
    servers::must_run({"chown", "-hR", servers::kUser, c.served, fs::path(c.served).parent_path() / "elsewhere"});
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    auto listed = core.call("list_ftp_files", {{"path", c.remote}});
    ASSERT_TRUE(listed.ok) << listed.error;
    const Json entries = listed.value_text.empty() ? listed.value : Json::parse(listed.value_text);
    std::map<std::string, Json> by_name;
    for (const auto& e : entries) by_name[e["name"].get<std::string>()] = e;
    ASSERT_TRUE(by_name.count("link.jpg")) << entries.dump();
    EXPECT_EQ(by_name["link.jpg"]["is_dir"], false);
    EXPECT_EQ(by_name["link.jpg"]["size"], 1000);
    ASSERT_TRUE(by_name.count("sublink"));
    EXPECT_EQ(by_name["sublink"]["is_dir"], true);
    // a link that leads nowhere stays listed, as the file it is (proftpd's MLSD leaves it out)
    if (c.name != std::string("proftpd MLSD")) {
      ASSERT_TRUE(by_name.count("dangling.jpg")) << entries.dump();
      EXPECT_EQ(by_name["dangling.jpg"]["is_dir"], false);
    }

    TempDir local;
    auto d = core.call("ftp_download", download_args(c.remote, local.path()));
    ASSERT_EQ(d.value, "Download successful") << d.error;
    std::map<std::string, std::string> want = {{"photo.jpg", sha256(photo)},
                                               {"link.jpg", sha256(photo)},
                                               {"sub/inner.jpg", sha256(inner)},
                                               {"sublink/inner.jpg", sha256(inner)}};
    EXPECT_EQ(digests_below(local / "shoot"), want);
    EXPECT_FALSE(fs::exists(local / "shoot/outfile.jpg"));
    EXPECT_FALSE(fs::exists(local / "shoot/out"));
    EXPECT_FALSE(fs::exists(local / "shoot/sub/up"));
    EXPECT_FALSE(fs::exists(local / "shoot/dangling.jpg"));
    // the link's own removal never reaches what it leads to
    ASSERT_TRUE(core.call("ftp_delete", {{"path", c.remote + "/sublink"}, {"isDir", true}}).ok);
    EXPECT_FALSE(fs::exists(c.served + "/sublink"));
    EXPECT_EQ(read_file(c.served + "/sub/inner.jpg"), inner);
    fs::remove_all(c.served);
    fs::remove_all(fs::path(c.served).parent_path() / "elsewhere");
  }
}

// A download killed mid-way leaves its hidden part file; the next start of the program removes
// it, and a file of the same form that no run of ours recorded stays.
TEST(Names, APartFileOfAKilledDownloadIsRemovedAtTheNextStart) {
  servers::AllServers all;
  const std::string data = bytes(8 << 20, 6);
  write_file(all.ftp.root + "/big.raw", data);
  servers::must_run({"chmod", "a+r", all.ftp.root + "/big.raw"});
  TempDir config, local;
  write_file(local / ".other.raw.lfpart-AbC123", "not recorded by us");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  auto part_files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(local.path()))
      if (e.path().filename().string().rfind(".big.raw.lfpart-", 0) == 0) out.push_back(e.path().string());
    return out;
  };
  {
    servers::Process run({LF_INVOKE_PATH, "connect_ftp", connect_args(all.ftp.plain_port, "plain").dump(), "ftp_download",
                          Json{{"remotePath", "/big.raw"}, {"localTargetDir", local.path()}, {"isDir", false},
                               {"speedLimitMbps", 2}}
                              .dump()},
                         config / "invoke.log");
    // killed once the part file has some bytes in it
    ASSERT_TRUE(wait_until([&] {
      auto parts = part_files();
      return !parts.empty() && fs::file_size(parts[0]) > 0;
    }, std::chrono::seconds(30)));
    ::kill(run.pid(), SIGKILL);
  }
  ASSERT_EQ(part_files().size(), 1u);
  EXPECT_FALSE(fs::exists(local / "big.raw"));
  auto next = run_program({LF_INVOKE_PATH, "get_app_version", "{}"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(part_files().empty());
  EXPECT_NE(next.out.find("Removed 1 unfinished download file left by an earlier run"), std::string::npos) << next.out;
  EXPECT_EQ(read_file(local / ".other.raw.lfpart-AbC123"), "not recorded by us");
  ::unsetenv("XDG_CONFIG_HOME");
}
