// SFTP against a real sshd: the host key checked against the test's known_hosts before any
// password, then listing, make-directory, rename onto an existing name and deletes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "helpers.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;

namespace {

// The invoked process looks up .ssh/known_hosts under HOME, so pointing HOME at the test's folder
// keeps the machine's own records out of the result.
std::map<std::string, std::string> home_env(const servers::TestHome& home) { return {{"HOME", home.dir.path()}}; }

}  // namespace

// The order of runs matters: both refusals and the check of the log come first, because the last
// connect gets past the host key and writes an authentication attempt to that same log.
TEST(Sftp, HostKeyIsCheckedBeforeAnyPassword) {
  servers::SshServer ssh;
  // Another server's key recorded for this host and port.
  TempDir other;
  servers::must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other / "k"});
  std::string pub = read_file(other / "k.pub");
  // The cut at the second space keeps the key type and the base64 key and drops the trailing
  // comment: for "ssh-ed25519 AAAA... me@host" the first space is at index 11, and the search for
  // the second starts at 12.
  std::string wrong = "[127.0.0.1]:" + std::to_string(ssh.port) + " " + pub.substr(0, pub.find(' ', pub.find(' ') + 1)) + "\n";
  struct Case {
    std::string known_hosts, needle;
  };
  // An empty known_hosts makes the key unknown, while the other server's key makes it a mismatch.
  // The two must be told apart in the error text.
  const Case cases[] = {{"", "is not in"}, {wrong, "does not match"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    servers::TestHome home(c.known_hosts);
    auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, home_env(home));
    auto a = answers(r);
    ASSERT_EQ(a.size(), 1u) << r.out;
    // rfind with position 0 can match at the start alone, so this is a "starts with" test; the
    // same form is used for the other error prefixes.
    EXPECT_EQ(a[0].rfind("ERR SSH Handshake failed: ", 0), 0u) << a[0];
    EXPECT_NE(a[0].find(c.needle), std::string::npos) << a[0];
  }
  std::string log = read_file(ssh.log());
  EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
  EXPECT_EQ(log.find("password"), std::string::npos);

  servers::TestHome home(ssh.known_hosts_line());
  // The right host key with a wrong password moves the failure from the handshake to
  // authentication. It also proves that the log searches above look for text this server really
  // writes.
  auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp", "wrong").dump()}, home_env(home));
  auto a = answers(r);
  ASSERT_EQ(a.size(), 1u) << r.out;
  EXPECT_EQ(a[0].rfind("ERR SSH Auth failed: ", 0), 0u) << a[0];
  // The same log does show a password attempt once the key is known.
  EXPECT_NE(read_file(ssh.log()).find("userauth-request"), std::string::npos);
}

// What the real OpenSSH client makes of the same known_hosts: "accepted" when it got past the
// host key (and then failed to log in without a password), "refused" when the key stopped it.
std::string openssh_view(const servers::SshServer& ssh, const servers::TestHome& home) {
  // Config files and the global known_hosts are shut out, so the given file alone decides.
  // BatchMode keeps the client from prompting, strict checking refuses an unknown key instead of
  // asking, and the algorithm is pinned to ed25519 because that is the type of key the test
  // records.
  auto r = run_program({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
                        "UserKnownHostsFile=" + home.dir / ".ssh/known_hosts", "-o", "GlobalKnownHostsFile=/dev/null",
                        "-o", "HostKeyAlgorithms=ssh-ed25519", "-o", "ConnectTimeout=20", "-p",
                        std::to_string(ssh.port), std::string(servers::kUser) + "@127.0.0.1", "true"});
  if (r.err.find("Permission denied") != std::string::npos) return "accepted";
  if (r.err.find("Host key verification failed") != std::string::npos) return "refused";
  // Any other outcome, such as a timeout, returns the client's error text, which equals neither
  // expected word and so shows up in the failed comparison.
  return "unexpected: " + r.err;
}

TEST(Sftp, KnownHostsIsReadForThisPortWithRevokedKeys) {
  servers::SshServer ssh;
  // On port 22 the bare host name would be the proper way to record the key, and the first refused
  // case below would no longer be a wrong entry.
  ASSERT_NE(ssh.port, 22);
  const std::string line = ssh.known_hosts_line();  // "[127.0.0.1]:PORT ssh-ed25519 ..."
  // The part after the first space is the key type, the key and the line end. Keeping the line end
  // lets `key + line` below form two separate known_hosts lines.
  const std::string key = line.substr(line.find(' ') + 1);
  const std::string bracket = "[127.0.0.1]:" + std::to_string(ssh.port);
  struct Case {
    std::string known_hosts, needle;
  };
  // The positions count: entries 0 and 2 are used by index below, and the comparison with OpenSSH
  // skips entry 0. Entry 1 follows the revoked line with a valid one for the same key, so
  // revocation must win over a match. In entry 3 the key is recorded as an authority that signs
  // host keys, which does not record it as this host's own key.
  const Case refused[] = {
      {"127.0.0.1 " + key, "is not in"},
      {"@revoked " + bracket + " " + key + line, "is revoked"},
      {"@revoked " + bracket + " " + key, "is revoked"},
      {"@cert-authority " + bracket + " " + key, "is not in"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.known_hosts);
    servers::TestHome home(c.known_hosts);
    auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, home_env(home));
    auto a = answers(r);
    ASSERT_EQ(a.size(), 1u) << r.out;
    EXPECT_EQ(a[0].rfind("ERR SSH Handshake failed: the host key of " + bracket + " ", 0), 0u) << a[0];
    EXPECT_NE(a[0].find(c.needle), std::string::npos) << a[0];
  }
  // Each refusal says what is wrong: the bare host stands for port 22, a revoked key is revoked.
  {
    servers::TestHome home(refused[0].known_hosts);
    auto a = answers(invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, home_env(home)));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NE(a[0].find("records this key for 127.0.0.1, which stands for port 22 only; a server on port " +
                        std::to_string(ssh.port) + " is recorded as " + bracket),
              std::string::npos)
        << a[0];
    servers::TestHome revoked(refused[2].known_hosts);
    a = answers(invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, home_env(revoked)));
    ASSERT_EQ(a.size(), 1u);
    // The whole text is compared, including the path of the known_hosts file inside this run's
    // home, so a change to the wording has to be made here too.
    EXPECT_EQ(a[0], "ERR SSH Handshake failed: the host key of " + bracket + " is revoked (a @revoked line in " +
                        revoked.dir / ".ssh/known_hosts" + " names it); a revoked key is never accepted");
  }
  // No password went out for any of them.
  std::string log = read_file(ssh.log());
  // This has to be read before the accepted connections below, which log in with a password and
  // would put these words in the log.
  EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
  EXPECT_EQ(log.find("password"), std::string::npos);

  // The key recorded for this port connects, written plainly or hashed by OpenSSH.
  TempDir hashing;
  write_file(hashing / "kh", line);
  // ssh-keygen -H rewrites the file in place, so the hashed form is read back from the same path.
  servers::must_run({"ssh-keygen", "-q", "-H", "-f", hashing / "kh"});
  const std::string hashed = read_file(hashing / "kh");
  // Hashed host names begin with "|1|". Without this check an unhashed file would merely repeat
  // the plain case.
  ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;
  // The third entry puts the bare host line before the right one: a line that does not count for
  // this port must not stop the search for one that does.
  for (const std::string& accepted : {line, hashed, "127.0.0.1 " + key + line}) {
    SCOPED_TRACE(accepted);
    servers::TestHome home(accepted);
    auto a = answers(invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump()}, home_env(home)));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], "\"Connected successfully\"");
  }

  // OpenSSH's own client reads the revoked and the certificate-authority lines the same way.
  // (Its client also tries the bare host name once "[host]:port" is not found; this check
  // holds the key to the host and port it was recorded for.)
  for (const auto& c : std::vector<Case>(std::begin(refused) + 1, std::end(refused))) {
    servers::TestHome home(c.known_hosts);
    EXPECT_EQ(openssh_view(ssh, home), "refused") << c.known_hosts;
  }
  for (const std::string& accepted : {line, hashed}) {
    servers::TestHome home(accepted);
    EXPECT_EQ(openssh_view(ssh, home), "accepted") << accepted;
  }
}

// The commands share one connection and build on each other, so their order is part of the test.
// The rename turns a.jpg into b.jpg, the first delete of b.jpg succeeds and the second finds
// nothing, and "shoots" can be made once but not twice.
TEST(Sftp, ListMakeRenameDelete) {
  servers::SshServer ssh;
  servers::TestHome home(ssh.known_hosts_line());
  const std::string& root = ssh.root;
  write_file(root + "/a.jpg", "new content");
  write_file(root + "/b.jpg", "old");
  ::mkdir((root + "/tree").c_str(), 0755);
  ::mkdir((root + "/tree/sub").c_str(), 0755);
  // A file two levels down means the folder delete has to empty "sub" and "tree" before it can
  // remove them, as SFTP removes empty directories only.
  write_file(root + "/tree/sub/x.txt", "x");
  write_file(root + "/tree/y.txt", "y");
  // The test process made these files, but the server acts as the test user, who must own the
  // folders to rename and delete inside them.
  servers::must_run({"chown", "-R", servers::kUser, root});
  // The time is set after the content is written, since writing would move it. 1,600,000,000
  // seconds comes back as 1600000000000 milliseconds in the listing.
  timespec ts[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, (root + "/a.jpg").c_str(), ts, 0);

  auto q = [](const std::string& s) { return Json(s).dump(); };
  auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump(),
                   "list_ftp_files", Json{{"path", root}}.dump(),
                   "ftp_make_directory", Json{{"path", root + "/shoots"}}.dump(),
                   "ftp_rename", Json{{"oldPath", root + "/a.jpg"}, {"newPath", root + "/b.jpg"}}.dump(),
                   "ftp_delete", Json{{"path", root + "/tree"}, {"isDir", true}}.dump(),
                   "ftp_delete", Json{{"path", root + "/b.jpg"}, {"isDir", false}}.dump(),
                   "ftp_delete", Json{{"path", root + "/b.jpg"}, {"isDir", false}}.dump(),
                   "ftp_make_directory", Json{{"path", root + "/shoots"}}.dump(),
                   "list_ftp_files", Json{{"path", root + "/missing"}}.dump(),
                   "list_ftp_files", Json{{"path", root + "/x\nrm"}}.dump(),
                   "list_ftp_files", Json{{"path", root}}.dump(),
                   "disconnect_ftp", "{}"},
                  home_env(home));
  auto a = answers(r);
  // Twelve commands give twelve answers: a failed command in the middle answers with ERR and the
  // following ones still run.
  ASSERT_EQ(a.size(), 12u) << r.out << r.err;
  EXPECT_EQ(a[0], "\"Connected successfully\"");
  auto listed = Json::parse(a[1]);
  ASSERT_EQ(listed.size(), 3u) << a[1];
  // Entries are matched by name because the order of a listing is left open.
  for (const auto& e : listed) {
    if (e["name"] == "a.jpg")
      EXPECT_EQ(e.dump(), R"({"name":"a.jpg","is_dir":false,"size":11,"modified":1600000000000})");
    else if (e["name"] == "tree")
      EXPECT_TRUE(e["is_dir"].get<bool>());
    else
      EXPECT_EQ(e["name"], "b.jpg");
  }
  EXPECT_EQ(a[2], "\"Directory created\"");
  EXPECT_EQ(a[3], q("Renamed " + root + "/a.jpg to " + root + "/b.jpg"));
  EXPECT_EQ(a[4], "\"Item deleted\"");
  EXPECT_EQ(a[5], "\"Item deleted\"");
  EXPECT_EQ(a[6].rfind("ERR SFTP Remove File failed: ", 0), 0u) << a[6];
  EXPECT_EQ(a[7].rfind("ERR SFTP Mkdir failed: ", 0), 0u) << a[7];
  EXPECT_EQ(a[8], "ERR " + root + "/missing: no such folder on this server");
  EXPECT_EQ(a[9], "ERR Invalid path: it contains a line break or NUL character");
  // Size and time of a new directory depend on the file system and the clock, so both are copied
  // from the answer. What remains checked is that "shoots" is the sole entry, its fields and their
  // order.
  EXPECT_EQ(Json::parse(a[10]).dump(), R"([{"name":"shoots","is_dir":true,"size":)" +
                                           Json::parse(a[10])[0]["size"].dump() + R"(,"modified":)" +
                                           Json::parse(a[10])[0]["modified"].dump() + "}]");
  EXPECT_EQ(a[11], "null");
  EXPECT_TRUE(exists(root + "/shoots"));
  EXPECT_FALSE(exists(root + "/tree"));
  EXPECT_FALSE(exists(root + "/a.jpg"));
}

TEST(Sftp, RenameReplacesAnExistingTarget) {
  servers::SshServer ssh;
  servers::TestHome home(ssh.known_hosts_line());
  write_file(ssh.root + "/a.jpg", "new content");
  write_file(ssh.root + "/b.jpg", "old");
  servers::must_run({"chown", "-R", servers::kUser, ssh.root});
  auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump(), "ftp_rename",
                   Json{{"oldPath", ssh.root + "/a.jpg"}, {"newPath", ssh.root + "/b.jpg"}}.dump()},
                  home_env(home));
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out;
  EXPECT_EQ(a[1], Json("Renamed " + ssh.root + "/a.jpg to " + ssh.root + "/b.jpg").dump());
  EXPECT_EQ(read_file(ssh.root + "/b.jpg"), "new content");
  EXPECT_FALSE(exists(ssh.root + "/a.jpg"));
}

TEST(Sftp, NamesThatAreNotOnePathPartAreNeitherListedNorActedOn) {
  servers::SshServer ssh;
  servers::TestHome home(ssh.known_hosts_line());
  const std::string& root = ssh.root;
  ::mkdir((root + "/d").c_str(), 0755);
  write_file(root + "/d/kept.jpg", "kept");
  write_file(root + "/d/x\\y", "a backslash name");
  write_file(root + "/outside.jpg", "outside");
  servers::must_run({"chown", "-R", servers::kUser, root});
  // Each path with ".." leads to a real place, as root/d/../outside.jpg is root/outside.jpg, so a
  // server given it could carry out the request. The refusals therefore have to come from the
  // check of the name.
  auto r = invoke({"connect_ftp", connect_args(ssh.port, "sftp").dump(),
                   "list_ftp_files", Json{{"path", root + "/d"}}.dump(),
                   "ftp_rename", Json{{"oldPath", root + "/d/../outside.jpg"}, {"newPath", root + "/d/in.jpg"}}.dump(),
                   "ftp_delete", Json{{"path", root + "/d/../outside.jpg"}, {"isDir", false}}.dump(),
                   "ftp_delete", Json{{"path", root + "/d/x\\y"}, {"isDir", false}}.dump(),
                   "ftp_make_directory", Json{{"path", root + "/d/../made"}}.dump()},
                  home_env(home));
  auto a = answers(r);
  ASSERT_EQ(a.size(), 6u) << r.out << r.err;
  // The comparison covers the whole listing, so it also proves that the name with the backslash
  // was left out; the time alone is taken from the answer.
  EXPECT_EQ(a[1], R"([{"name":"kept.jpg","is_dir":false,"size":4,"modified":)" +
                      std::to_string(Json::parse(a[1])[0]["modified"].get<uint64_t>()) + "}]");
  EXPECT_NE(r.out.find("Skipping an unsafe remote name in " + root + "/d"), std::string::npos) << r.out;
  EXPECT_EQ(a[2], R"(ERR Invalid path: ".." is not the name of one file or folder)");
  EXPECT_EQ(a[3], R"(ERR Invalid path: ".." is not the name of one file or folder)");
  EXPECT_EQ(a[4], R"(ERR Invalid path: "x\y" is not the name of one file or folder)");
  EXPECT_EQ(a[5], R"(ERR Invalid path: ".." is not the name of one file or folder)");
  // The disk is checked as well as the answers: an ERR reply would not show by itself that the
  // file stayed untouched.
  EXPECT_EQ(read_file(root + "/outside.jpg"), "outside");
  EXPECT_TRUE(std::filesystem::exists(root + "/d/x\\y"));
  EXPECT_FALSE(std::filesystem::exists(root + "/made"));
}
