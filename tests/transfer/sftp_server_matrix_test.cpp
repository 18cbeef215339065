// Delivery over SFTP to the servers clients run, each a row of one table: OpenSSH taking the
// password plainly or through keyboard-interactive only, proftpd's mod_sftp the same two
// ways. Each row connects, lists, uploads a folder with hard names, downloads it back,
// resumes after the server is killed and stops an upload, every byte checked by sha256 on
// the server's disk. Then the host keys: a server with ed25519, ecdsa and rsa keys and a
// known_hosts holding one of them, none, or a wrong one; and the log-in refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <future>

#include "helpers.hpp"
#include "sftp_servers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sftp::Auth;
using sftp::Software;

namespace {

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + i / 997);
  return s;
}

std::string sha256_of(const std::string& path) {
  auto r = run_program({"sha256sum", "--", path});
  return r.status == 0 ? r.out.substr(0, 64) : "unreadable: " + r.err;
}

// Names as shoots carry them: accents, dashes, quotes, shell and URL characters, spaces at
// the edges, other scripts, emoji; a nested folder and an empty file.
std::map<std::string, std::string> make_shoot(const std::string& root) {
  const std::map<std::string, std::string> files = {
      {"Salle à manger (1).jpg", pattern(70'000, 1)},
      {"Cuisine – vue #2 100%.jpg", pattern(300'000, 2)},
      {"-début 'quote' \"double\" & $HOME `tick`;.jpg", pattern(5'000, 3)},
      {"a,b=c+d[1]{2}~!@.JPG", "tiny"},
      {"日本語の部屋/写真 📷 01.jpg", pattern(1'500'000, 4)},
      {"日本語の部屋/ leading and trailing space .jpg", pattern(12'345, 5)},
      {"日本語の部屋/empty.bin", ""},
  };
  fs::create_directories(root + "/日本語の部屋");
  for (const auto& [rel, data] : files) write_file(root + "/" + rel, data);
  return files;
}

Json upload_args(const std::string& local, const std::string& target, bool dir, uint16_t port, double mbps = 0) {
  return Json{{"localPath", local}, {"remoteTarget", target}, {"isDirectory", dir}, {"conflictAction", "overwrite"},
              {"host", "127.0.0.1"}, {"port", port}, {"username", servers::kUser}, {"password", servers::kPassword},
              {"tlsMode", "sftp"}, {"speedLimitMbps", mbps}};
}

std::string first_message_starting(InProcessCore& core, const std::string& prefix) {
  for (const auto& m : log_messages(core))
    if (m.rfind(prefix, 0) == 0) return m;
  return {};
}

struct Row {
  Software software;
  Auth auth;
};
// The row's name in test output.
void PrintTo(const Row& row, std::ostream* os) { *os << sftp::name_of(row.software, row.auth); }

constexpr Row kRows[] = {{Software::openssh, Auth::password},
                         {Software::openssh, Auth::keyboard_interactive},
                         {Software::proftpd, Auth::password},
                         {Software::proftpd, Auth::keyboard_interactive}};

}  // namespace

class SftpServerMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sftp::proftpd_present()) GTEST_SKIP() << "proftpd is not unpacked: run scripts/setup --test";
  }
};

// One row of the table per server, each its own test.
class SftpServerRow : public SftpServerMatrix, public ::testing::WithParamInterface<Row> {};

TEST_P(SftpServerRow, ConnectsListsUploadsDownloadsResumesAndStops) {
  const Row row = GetParam();
  sftp::Server srv(row.software, row.auth);
  servers::TestHome home(srv.known_hosts());
  ::setenv("HOME", home.dir.path().c_str(), 1);
  TempDir local;
  const auto files = make_shoot(local / "shoot");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "sftp")).value, "Connected successfully");
  if (row.auth == Auth::keyboard_interactive) {
    // The server may write its line just after answering.
    const std::string said = row.software == Software::openssh ? "Accepted keyboard-interactive/pam"
                                                               : "via 'keyboard-interactive' method";
    EXPECT_TRUE(wait_until([&] { return read_file(srv.log()).find(said) != std::string::npos; }, 10s))
        << read_file(srv.log());
  }

  // The folder goes up whole, each file's bytes as they were.
  auto up = core.call("upload_file_ftp", upload_args(local / "shoot", srv.root, true, srv.port));
  ASSERT_TRUE(up.ok) << up.error;
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of(srv.root + "/shoot/" + rel), sha256_of(local / ("shoot/" + rel))) << rel;
  EXPECT_EQ(core.event_count("upload-file-done"), files.size());

  // The listing names what is there, sizes included.
  auto listed = core.call("list_ftp_files", {{"path", srv.root + "/shoot"}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::map<std::string, uint64_t> seen;
  const Json entries = listed.value_text.empty() ? listed.value : Json::parse(listed.value_text);
  for (const auto& e : entries) seen[e["name"].get<std::string>()] = e["size"].get<uint64_t>();
  std::map<std::string, uint64_t> want;
  for (const auto& [rel, data] : files)
    if (rel.find('/') == std::string::npos) want[rel] = data.size();
  for (const auto& [name, size] : want) EXPECT_EQ(seen.count(name) ? seen[name] : ~0ull, size) << name;
  EXPECT_TRUE(seen.count("日本語の部屋"));
  EXPECT_EQ(seen.size(), want.size() + 1);

  // And comes back down the same.
  TempDir back;
  auto down = core.call("ftp_download", {{"remotePath", srv.root + "/shoot"}, {"localTargetDir", back.path()},
                                         {"isDir", true}, {"speedLimitMbps", 0}});
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of(back / ("shoot/" + rel)), sha256_of(srv.root + "/shoot/" + rel)) << rel;

  // The server dies in the middle of a file and comes back: the retry finishes that file.
  const std::string big = pattern(2'000'000, 9);
  write_file(local / "outage.raw", big);
  auto outage = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "outage.raw", srv.root, false, srv.port, 2.0));
  });
  const std::string remote_big = srv.root + "/outage.raw";
  ASSERT_TRUE(wait_until([&] { return fs::exists(remote_big) && fs::file_size(remote_big) > 0; }, 30s));
  srv.kill();
  EXPECT_TRUE(wait_until([&] { return !first_message_starting(core, "Attempt 1 failed: ").empty(); }, 30s));
  srv.start();
  auto resumed = outage.get();
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_TRUE(has_message(core, "Reconnected successfully."));
  EXPECT_FALSE(first_message_starting(core, "Retry #2: Resuming outage.raw from ").empty());
  EXPECT_EQ(sha256_of(remote_big), sha256_of(local / "outage.raw"));

  // A Stop removes the file this upload began, and the session goes on.
  write_file(local / "stopped.raw", pattern(4'000'000, 11));
  const size_t before = core.event_count("upload-progress");
  auto stopping = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "stopped.raw", srv.root, false, srv.port, 2.0));
  });
  EXPECT_TRUE(wait_until([&] { return core.event_count("upload-progress") > before; }, 10s));
  EXPECT_TRUE(core.call("cancel_upload").ok);
  EXPECT_EQ(stopping.get().error, "Upload cancelled by user");
  EXPECT_FALSE(fs::exists(srv.root + "/stopped.raw"));
  EXPECT_TRUE(has_message(core, "Removed the incomplete " + srv.root + "/stopped.raw from the server"));
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv.root}}).ok);
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpServerRow, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (char c : std::string(sftp::name_of(info.param.software, info.param.auth))) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  return name;
});

namespace {

// What OpenSSH's own client makes of a known_hosts: "accepted" when it got past the host key
// (and then could not log in without a password), "refused" when the key stopped it.
std::string openssh_client_view(uint16_t port, const std::string& known_hosts_file) {
  auto r = run_program({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
                        "UserKnownHostsFile=" + known_hosts_file, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                        "ConnectTimeout=20", "-p", std::to_string(port), std::string(servers::kUser) + "@127.0.0.1",
                        "true"});
  if (r.err.find("Permission denied") != std::string::npos) return "accepted";
  if (r.err.find("Host key verification failed") != std::string::npos) return "refused";
  return "unexpected: " + r.err;
}

}  // namespace

// A server with ed25519, ecdsa and rsa host keys: whichever one known_hosts records is the one
// checked. libssh2 1.10 checks an RSA host key only by an SHA-1 "ssh-rsa" signature, which
// OpenSSH 9.2 no longer makes (proftpd still does): there the refusal says so and names the
// key to add.
TEST_F(SftpServerMatrix, TheRecordedHostKeyTypeIsTheOneChecked) {
  TempDir other;
  servers::must_run({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-f", other / "k"});
  const std::string impostor = read_file(other / "k.pub");
  for (Software software : {Software::openssh, Software::proftpd}) {
    sftp::Server srv(software, Auth::password);
    SCOPED_TRACE(srv.name());
    const std::string who = "[127.0.0.1]:" + std::to_string(srv.port);
    const std::string wrong = who + " " + impostor.substr(0, impostor.find(' ', impostor.find(' ') + 1)) + "\n";
    struct Case {
      std::string label, known_hosts;
      std::string answer;  // the whole answer, or which refusal: "not in" or "does not match"
      bool openssh_agrees = true;
    };
    const bool rsa_checked = software == Software::proftpd;
    const std::vector<Case> cases = {
        {"only rsa", srv.known_hosts_line("rsa"), rsa_checked ? "\"Connected successfully\"" : "not in", rsa_checked},
        {"only ecdsa", srv.known_hosts_line("ecdsa"), "\"Connected successfully\""},
        {"only ed25519", srv.known_hosts_line("ed25519"), "\"Connected successfully\""},
        {"nothing", "", "not in"},
        {"a wrong ecdsa key", wrong, "does not match"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      servers::TestHome home(c.known_hosts);
      const std::string file = home.dir / ".ssh/known_hosts";
      auto r = invoke({"connect_ftp", connect_args(srv.port, "sftp").dump()}, {{"HOME", home.dir.path()}});
      auto a = answers(r);
      ASSERT_EQ(a.size(), 1u) << r.out << r.err;
      const std::string not_in = "ERR SSH Handshake failed: the host key of " + who + " is not in " + file +
                                 "; add it before connecting";
      if (c.answer == "not in" && c.known_hosts.empty()) {
        EXPECT_EQ(a[0], not_in);  // as before for a host with nothing recorded
      } else if (c.answer == "not in") {
        // The file does hold the server's key: the answer says first that it cannot be checked,
        // and which key to add.
        EXPECT_EQ(a[0], "ERR SSH Handshake failed: the ssh-rsa host key that " + file + " records for " + who +
                            " cannot be checked by this program: it checks an RSA host key only by an SHA-1 "
                            "\"ssh-rsa\" signature, which the server no longer makes; add the server's ssh-ed25519 "
                            "key for " + who + " to " + file + " before connecting");
      } else if (c.answer == "does not match") {
        EXPECT_EQ(a[0], "ERR SSH Handshake failed: the host key of " + who + " does not match the key recorded in " +
                            file + " (the server may be an impostor)");
      } else {
        EXPECT_EQ(a[0], c.answer);
      }
      const bool we_accept = a[0] == "\"Connected successfully\"";
      if (c.openssh_agrees) EXPECT_EQ(openssh_client_view(srv.port, file), we_accept ? "accepted" : "refused");
      else EXPECT_EQ(openssh_client_view(srv.port, file), "accepted") << "OpenSSH verifies rsa-sha2 signatures";
    }
  }
  // A server whose one host key is RSA, recorded: proftpd signs it as libssh2 can check, OpenSSH
  // does not, and the handshake failure says why it is likely.
  for (Software software : {Software::openssh, Software::proftpd}) {
    sftp::Server srv(software, Auth::password, {"rsa"});
    SCOPED_TRACE(srv.name() + ", rsa host key only");
    servers::TestHome home(srv.known_hosts_line("rsa"));
    const std::string file = home.dir / ".ssh/known_hosts";
    auto a = answers(invoke({"connect_ftp", connect_args(srv.port, "sftp").dump()}, {{"HOME", home.dir.path()}}));
    ASSERT_EQ(a.size(), 1u);
    if (software == Software::proftpd)
      EXPECT_EQ(a[0], "\"Connected successfully\"");
    else
      EXPECT_EQ(a[0], "ERR SSH Handshake failed: Unable to exchange encryption keys (" + file +
                          " records an ssh-rsa key for [127.0.0.1]:" + std::to_string(srv.port) +
                          "; this program can check an RSA host key only by an SHA-1 \"ssh-rsa\" signature, which "
                          "the server may no longer make)");
  }
}

// A password server that asks only through keyboard-interactive refuses a wrong password as a
// log-in refusal; a server that takes only keys says so, with no password sent.
TEST_F(SftpServerMatrix, LogInRefusalsSayWhatTheServerWants) {
  struct Case {
    Software software;
    Auth auth;
    std::string password, answer;
  };
  const Case cases[] = {
      {Software::openssh, Auth::password, "wrong", "ERR SSH Auth failed: Authentication failed (username/password)"},
      {Software::openssh, Auth::keyboard_interactive, "wrong",
       "ERR SSH Auth failed: Authentication failed (keyboard-interactive)"},
      {Software::proftpd, Auth::keyboard_interactive, "wrong",
       "ERR SSH Auth failed: Authentication failed (keyboard-interactive)"},
      {Software::openssh, Auth::keys_only, servers::kPassword,
       "ERR SSH Auth failed: the server accepts only key authentication"},
  };
  for (const auto& c : cases) {
    sftp::Server srv(c.software, c.auth);
    SCOPED_TRACE(srv.name() + " with password " + c.password);
    servers::TestHome home(srv.known_hosts());
    auto r = invoke({"connect_ftp", connect_args(srv.port, "sftp", c.password).dump()}, {{"HOME", home.dir.path()}});
    auto a = answers(r);
    ASSERT_EQ(a.size(), 1u) << r.out << r.err;
    EXPECT_EQ(a[0], c.answer);
    if (c.auth == Auth::keys_only) {
      const std::string log = read_file(srv.log());
      EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
      EXPECT_EQ(log.find("keyboard-interactive"), std::string::npos) << log;
    }
  }
}
