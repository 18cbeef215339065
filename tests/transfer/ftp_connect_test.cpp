// Connecting to real vsftpd listeners (plain, explicit and implicit TLS) through the
// headless driver, and the failure prefixes of each step.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;

namespace {

class FtpConnect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki = new TempDir();
    ca = new servers::TestCa(pki->path());
    good_cert = ca->issue("good", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    other_cert = ca->issue("other", "other.test", "DNS:other.test");
  }
  static void TearDownTestSuite() {
    delete ca;
    delete pki;
  }
  std::map<std::string, std::string> trust() { return {{"SSL_CERT_FILE", ca->ca_file()}}; }

  static TempDir* pki;
  static servers::TestCa* ca;
  static std::string good_cert, other_cert;
};
TempDir* FtpConnect::pki = nullptr;
servers::TestCa* FtpConnect::ca = nullptr;
std::string FtpConnect::good_cert, FtpConnect::other_cert;

RunResult connect(uint16_t port, const std::string& mode, const std::map<std::string, std::string>& env,
                  const std::string& password = servers::kPassword) {
  return invoke({"connect_ftp", connect_args(port, mode, password).dump()}, env);
}

}  // namespace

TEST_F(FtpConnect, EveryModeConnectsAndOnlyPlainSkipsTls) {
  servers::FtpServers ftp(good_cert);
  struct Case {
    std::string mode;
    uint16_t port;
    size_t auth_tls;  // AUTH TLS commands this connect adds to the log
  };
  const Case cases[] = {{"plain", ftp.plain_port, 0}, {"explicit", ftp.plain_port, 1}, {"", ftp.plain_port, 1},
                        {"PLAIN", ftp.plain_port, 1}, {"implicit", ftp.implicit_port, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode '" + c.mode + "'");
    size_t before = count_of(read_file(ftp.log()), "\"AUTH TLS\"");
    auto r = connect(c.port, c.mode, trust());
    EXPECT_EQ(answers(r), std::vector<std::string>{"\"Connected successfully\""}) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_of(read_file(ftp.log()), "\"AUTH TLS\"") - before, c.auth_tls);
    EXPECT_EQ(r.out.find(servers::kPassword), std::string::npos);  // never logged
  }
  // The implicit listener spoke TLS from the first byte: it logged a login without AUTH TLS.
  std::string implicit_log = read_file(ftp.log("implicit"));
  EXPECT_NE(implicit_log.find("OK LOGIN"), std::string::npos);
  // (As a command: the server's answer to FEAT names AUTH TLS among its features.)
  EXPECT_EQ(implicit_log.find("FTP command: Client \"127.0.0.1\", \"AUTH TLS\""), std::string::npos);
}

TEST_F(FtpConnect, FailuresCarryTheirStepsPrefix) {
  servers::FtpServers ftp(good_cert);
  servers::FtpServers wrong_host(other_cert);
  uint16_t closed = free_port();
  struct Case {
    uint16_t port;
    std::string mode, password, prefix;
    bool trusted = true;
  };
  const Case cases[] = {
      {ftp.plain_port, "plain", "wrong", "FTP Login failed: "},
      {ftp.plain_port, "explicit", "wrong", "FTP Login failed: "},
      {ftp.implicit_port, "implicit", "wrong", "FTP Login failed: "},
      {wrong_host.plain_port, "explicit", servers::kPassword, "Explicit TLS Upgrade failed: "},
      {wrong_host.implicit_port, "implicit", servers::kPassword, "Implicit TLS Upgrade failed: "},
      // No trusted root vouches for the server without the test's CA.
      {ftp.plain_port, "explicit", servers::kPassword, "Explicit TLS Upgrade failed: ", false},
      {ftp.implicit_port, "implicit", servers::kPassword, "Implicit TLS Upgrade failed: ", false},
      {closed, "plain", servers::kPassword, "FTP Connect failed: "},
      {closed, "explicit", servers::kPassword, "FTPS TCP Connect failed: "},
      {closed, "implicit", servers::kPassword, "FTPS TCP Connect failed: "},
      {closed, "sftp", servers::kPassword, "TCP Connect failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " on " + std::to_string(c.port) + " expecting " + c.prefix);
    auto r = connect(c.port, c.mode, c.trusted ? trust() : std::map<std::string, std::string>{{"SSL_CERT_FILE", ""}},
                     c.password);
    auto a = answers(r);
    ASSERT_EQ(a.size(), 1u) << r.out;
    EXPECT_EQ(a[0].rfind("ERR " + c.prefix, 0), 0u) << a[0];
    EXPECT_GT(a[0].size(), 4 + c.prefix.size());  // the cause follows the prefix
    EXPECT_EQ(r.status, 1);
  }
  auto r = invoke({"connect_ftp", connect_args(wrong_host.plain_port, "explicit").dump()}, trust());
  EXPECT_NE(r.out.find("subject name"), std::string::npos) << r.out;  // the cause names the mismatch
  // A user name with a line break never reaches the server.
  auto inj = invoke({"connect_ftp", connect_args(ftp.plain_port, "plain", servers::kPassword, "lfxfer\r\nDELE x").dump()});
  auto a = answers(inj);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].rfind("ERR FTP Login failed: ", 0), 0u);
  EXPECT_EQ(read_file(ftp.log()).find("DELE"), std::string::npos);
  // Nor does a host that would carry a path or a user part into the address.
  for (const char* host : {"127.0.0.1/x", "user@127.0.0.1"}) {
    auto args = connect_args(ftp.plain_port, "plain");
    args["host"] = host;
    auto bad = answers(invoke({"connect_ftp", args.dump()}));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0], std::string("ERR FTP Connect failed: invalid host name ") + host);
  }
}

TEST_F(FtpConnect, StateCommandsAndQuit) {
  servers::FtpServers ftp(good_cert);
  auto args = connect_args(ftp.plain_port, "plain").dump();
  auto r = invoke({"is_connected", "{}", "list_ftp_files", R"({"path":"/"})", "disconnect_ftp", "{}", "keep_alive",
                   "{}", "connect_ftp", args, "is_connected", "{}", "keep_alive", "{}", "disconnect_ftp", "{}",
                   "is_connected", "{}", "ftp_delete", R"({"path":"/a","isDir":false})"});
  EXPECT_EQ(answers(r), (std::vector<std::string>{"false", "ERR Not connected", "null", "null",
                                                  "\"Connected successfully\"", "true", "null", "null", "false",
                                                  "ERR Not connected"}))
      << r.out;
  EXPECT_EQ(count_of(read_file(ftp.log()), "\"QUIT\""), 1u);
  // A second connect replaces the first without a QUIT on it; at exit nothing says QUIT.
  auto before = read_file(ftp.log());
  auto r2 = invoke({"connect_ftp", args, "connect_ftp", args, "is_connected", "{}"});
  EXPECT_EQ(answers(r2), (std::vector<std::string>{"\"Connected successfully\"", "\"Connected successfully\"", "true"}));
  std::string added = read_file(ftp.log()).substr(before.size());
  EXPECT_EQ(count_of(added, "CONNECT: Client"), 2u);
  EXPECT_EQ(count_of(added, "\"QUIT\""), 0u);
}
