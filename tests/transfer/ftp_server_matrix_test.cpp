// The main paths of delivery against the FTP servers clients run (proftpd with mod_tls, also
// TLS 1.3 only and with HiddenStores; pure-ftpd with TLS required; pyftpdlib; vsftpd), one row a server:
// connect, list, upload a folder with hard names, download it back, resume after the server was
// killed, Stop. Bytes are checked by SHA-256 on the server's disk. Then what each server does
// apart: refusals in its own words, a control connection kept in step, the data connections
// pyftpdlib's TLS breaks.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <map>

#include "ftp_servers.hpp"
#include "helpers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ftp_servers::FtpServer;
using ftp_servers::ServerKind;
using ftp_servers::Options;

namespace {


uint64_t size_on_disk(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + i / 997);
  return s;
}

// A shoot whose names a client's server must keep as they are.
std::map<std::string, std::string> make_shoot(const std::string& root) {
  std::map<std::string, std::string> files = {
      {"Salle à manger.jpg", pattern(300'000, 1)},
      {"100% vue (1) #2.jpg", pattern(70'000, 2)},
      {"über [final]{v2} ~ & ;,.jpg", pattern(1'200'000, 3)},
      {"日本語 の 写真.jpg", "x"},
      {"Étage 1/Chambre d'ami/IMG_0001.CR3", pattern(2'500'000, 4)},
      {"Étage 1/empty.bin", ""},
      {"a  double  space.jpg", pattern(5'000, 5)},
  };
  for (const auto& [rel, data] : files) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    write_file(root + "/" + rel, data);
  }
  return files;
}

Json upload_args(const FtpServer& s, const std::string& local, const std::string& target, bool dir,
                 double mbps = 0, const std::string& action = "overwrite") {
  return Json{{"localPath", local},   {"remoteTarget", target},          {"isDirectory", dir},
              {"conflictAction", action}, {"host", "127.0.0.1"},         {"port", s.port},
              {"username", servers::kUser}, {"password", servers::kPassword}, {"tlsMode", s.mode()},
              {"speedLimitMbps", mbps}};
}

// A listing's answer comes as JSON text already written.
Json listing(const Answer& a) { return a.value_text.empty() ? a.value : Json::parse(a.value_text); }


struct Row {
  const char* name;
  Options opts;
};

const Row kRows[] = {
    {"proftpd plain", {.kind = ServerKind::Proftpd}},
    {"proftpd FTPS", {.kind = ServerKind::Proftpd, .tls = true}},
    {"proftpd FTPS TLS 1.3 only",
     {.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true}},
    {"proftpd FTPS HiddenStores", {.kind = ServerKind::Proftpd, .tls = true, .hidden_stores = true}},
    {"pure-ftpd TLS required", {.kind = ServerKind::Pureftpd, .tls = true}},
    {"pyftpdlib plain", {.kind = ServerKind::Pyftpdlib}},
    {"vsftpd FTPS required", {.kind = ServerKind::Vsftpd, .tls = true}},
    {"vsftpd FTPS TLS 1.3 only",
     {.kind = ServerKind::Vsftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true}},
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ServerMatrix : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(ServerMatrix, MainPaths) {
  FtpServer srv(GetParam().opts);
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  TempDir local, back;
  auto files = make_shoot(local / "Shoot 12 rue de l'Église");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully") << srv.log();

  // The whole folder, every name kept, every byte on the server's disk.
  auto up = core.call("upload_file_ftp", upload_args(srv, local / "Shoot 12 rue de l'Église", srv.remote_base, true));
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core)) << srv.log();
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of_file(srv.on_disk("Shoot 12 rue de l'Église/" + rel)), sha256(data)) << rel;

  auto listed = core.call("list_ftp_files", {{"path", srv.remote("Shoot 12 rue de l'Église")}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::set<std::string> names;
  for (const auto& e : listing(listed)) names.insert(e["name"].get<std::string>() + (e["is_dir"].get<bool>() ? "/" : ""));
  EXPECT_EQ(names, (std::set<std::string>{"Salle à manger.jpg", "100% vue (1) #2.jpg", "über [final]{v2} ~ & ;,.jpg",
                                          "日本語 の 写真.jpg", "Étage 1/", "a  double  space.jpg"}))
      << listing(listed).dump();

  auto down = core.call("ftp_download", {{"remotePath", srv.remote("Shoot 12 rue de l'Église")},
                                         {"localTargetDir", back.path()}, {"isDir", true}, {"speedLimitMbps", 0}});
  ASSERT_EQ(down.value, "Download successful") << down.error;
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of_file(back / ("Shoot 12 rue de l'Église/" + rel)), sha256(data)) << rel;

  // The server dies under an upload and comes back: the batch reconnects and the file is whole.
  const std::string big = pattern(6'000'000, 9);
  write_file(local / "big.raw", big);
  auto resumed = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(srv, local / "big.raw", srv.remote_base, false, 16.0));
  });
  const std::string part = srv.options().hidden_stores ? srv.on_disk(".in.big.raw.") : srv.on_disk("big.raw");
  ASSERT_TRUE(wait_until([&] { return size_on_disk(part) >= 600'000; }, 30s)) << srv.log();
  srv.kill();
  ASSERT_LT(size_on_disk(part), big.size());
  std::this_thread::sleep_for(500ms);
  srv.start();
  auto r = resumed.get();
  ASSERT_TRUE(r.ok) << r.error << "\n" << joined(log_messages(core));
  EXPECT_EQ(sha256_of_file(srv.on_disk("big.raw")), sha256(big)) << joined(log_messages(core));
  EXPECT_FALSE(exists(srv.on_disk(".in.big.raw.")));

  // Stop in the middle of a new file: what this upload made goes.
  write_file(local / "stopped.raw", pattern(4'000'000, 11));
  size_t before = core.event_count("upload-progress");
  auto stopped = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(srv, local / "stopped.raw", srv.remote_base, false, 2.0));
  });
  ASSERT_TRUE(wait_until([&] { return core.event_count("upload-progress") > before; }, 20s));
  EXPECT_TRUE(core.call("cancel_upload").ok);
  EXPECT_EQ(stopped.get().error, "Upload cancelled by user");
  EXPECT_FALSE(exists(srv.on_disk("stopped.raw")));
  EXPECT_FALSE(exists(srv.on_disk(".in.stopped.raw.")));
  expect_failure_texts_clean(core);
  // The connection still answers in step after all of it.
  auto again = core.call("list_ftp_files", {{"path", srv.remote_base}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_NE(listing(again).dump().find("\"big.raw\""), std::string::npos) << listing(again).dump();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerMatrix, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string n = info.param.name;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// A server that will speak TLS 1.3 only is reached (after its refusal of 1.2), and the choice is
// kept for it: the next connection asks 1.3 at once.
TEST(FtpServerTls, Tls13OnlyIsReachedAndRemembered) {
  FtpServer srv({.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = "TLSv1.3"});
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  auto r = invoke({"connect_ftp", connect_args(srv.port, "explicit").dump(), "list_ftp_files", R"({"path":"/"})",
                   "connect_ftp", connect_args(srv.port, "explicit").dump()},
                  {{"SSL_CERT_FILE", srv.ca_file()}});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out << r.err;
  EXPECT_EQ(a[0], "\"Connected successfully\"");
  EXPECT_EQ(a[1], "[]");
  EXPECT_EQ(a[2], "\"Connected successfully\"");
  EXPECT_EQ(count_of(r.out, "refused TLS 1.2; connecting again with TLS 1.3"), 1u) << r.out;
  EXPECT_NE(srv.log().find("TLSv1.3"), std::string::npos);
}

// Refusals in the server's own words, and a control connection that reads each reply as its own
// after a refused STOR over proftpd's FTPS (libcurl 7.88 sent PASV before reading STOR's 550).
TEST(FtpServerRefusals, ServerTextAndControlInStep) {
  FtpServer srv({.kind = ServerKind::Proftpd, .tls = true});
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  fs::create_directories(srv.on_disk("readonly"));
  fs::create_directories(srv.on_disk("locked/inside"));
  write_file(srv.on_disk("here.jpg"), "here");
  servers::must_run({"chown", "-R", servers::kUser, srv.root});
  ::chmod(srv.on_disk("readonly").c_str(), 0555);
  ::chmod(srv.on_disk("locked").c_str(), 0);
  TempDir local;
  write_file(local / "a.jpg", "photo");
  make_shoot(local / "shoot");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "explicit")).value, "Connected successfully");

  auto file = core.call("upload_file_ftp", upload_args(srv, local / "a.jpg", "/readonly", false));
  EXPECT_EQ(file.error, "FTPS Error: 550 /readonly/a.jpg: Permission denied")
      << joined(log_messages(core));
  // The next commands read their own replies.
  auto listed = core.call("list_ftp_files", {{"path", "/"}});
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_NE(listing(listed).dump().find("\"here.jpg\""), std::string::npos) << listing(listed).dump();
  EXPECT_EQ(core.call("ftp_rename", {{"oldPath", "/here.jpg"}, {"newPath", "/there.jpg"}}).value,
            "Renamed /here.jpg to /there.jpg");
  EXPECT_TRUE(exists(srv.on_disk("there.jpg")));

  // A folder the user may not write: the refusal of its MKD, not the CWD's after it.
  auto folder = core.call("upload_file_ftp", upload_args(srv, local / "shoot", "/readonly", true));
  EXPECT_EQ(folder.error, "Server rejected path: 550 shoot: Permission denied") << joined(log_messages(core));

  // A folder it may not open is refused, in its words; a missing one is missing.
  auto locked = core.call("list_ftp_files", {{"path", "/locked"}});
  EXPECT_EQ(locked.error, "FTPS List failed: /locked: the server refused to open this folder: 550 /locked: Permission denied");
  EXPECT_EQ(core.call("list_ftp_files", {{"path", "/missing"}}).error, "/missing: no such folder on this server");
  expect_failure_texts_clean(core, file.error);
  ::chmod(srv.on_disk("locked").c_str(), 0755);
}

// pyftpdlib takes a data connection that speaks before its transfer command as closed, and
// libcurl 7.88 starts the data connection's TLS before STOR: every data connection is reset.
// The upload stops after a bounded number of reconnects and names the data connection.
TEST(FtpServerDataConnection, PyftpdlibTlsStopsAfterBoundedReconnects) {
  FtpServer srv({.kind = ServerKind::Pyftpdlib, .tls = true});
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  TempDir local;
  write_file(local / "a.jpg", pattern(100'000, 1));
  write_file(local / "b.jpg", pattern(100'000, 2));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "explicit")).value, "Connected successfully");
  auto r = core.call("upload_file_ftp", upload_args(srv, local.path(), "/", true));
  EXPECT_EQ(r.error.rfind("Upload stopped: the data connection failed on the first attempt and on 3 reconnects after "
                          "it (FTPS Error: the data connection failed (",
                          0),
            0u)
      << r.error;
  size_t reconnects = 0;
  for (const auto& m : log_messages(core)) reconnects += m == "Reconnected successfully.";
  EXPECT_EQ(reconnects, 3u) << joined(log_messages(core));
  EXPECT_TRUE(core.events("upload-file-done").empty());
  expect_failure_texts_clean(core, r.error);
}

// Real servers, each with one PASV refused in the middle of a folder by a relay of the control
// connection (vsftpd answers "500 OOPS" when its passive ports are all held): the file is
// retried, and the folder lands whole.
struct PasvRow {
  const char* name;
  Options opts;
  const char* reply;
};
const PasvRow kPasvRows[] = {
    {"vsftpd 500 OOPS", {.kind = ServerKind::Vsftpd}, "500 OOPS: vsf_sysutil_bind"},
    {"vsftpd closed port", {.kind = ServerKind::Vsftpd}, "closed"},
    {"proftpd 421", {.kind = ServerKind::Proftpd}, "421 Service not available, closing control connection"},
    {"pure-ftpd 425", {.kind = ServerKind::Pureftpd}, "425 No data connection"},
};
void PrintTo(const PasvRow& r, std::ostream* os) { *os << r.name; }
class RefusedPasv : public ::testing::TestWithParam<PasvRow> {};

TEST_P(RefusedPasv, TheFileIsRetriedAndTheFolderLandsWhole) {
  const PasvRow& row = GetParam();
  FtpServer srv(row.opts);
  TempDir local, relay;
  auto files = make_shoot(local / "shoot");
  const uint16_t port = free_port();
  // The files are sent shortest path first: the third PASV falls in the middle.
  servers::Process proxy({"/usr/bin/python3", std::string(LF_SOURCE_DIR) + "/tests/transfer/pasv_refusing_proxy.py",
                          std::to_string(port), std::to_string(srv.port), "3", row.reply},
                         relay / "proxy.log");
  servers::wait_for_port(port, proxy, relay / "proxy.log");
  InProcessCore core;
  Json args = upload_args(srv, local / "shoot", srv.remote_base, true);
  args["port"] = port;
  ASSERT_EQ(core.call("connect_ftp", connect_args(port, "plain")).value, "Connected successfully");
  auto r = core.call("upload_file_ftp", args);
  const std::string log = joined(log_messages(core));
  ASSERT_TRUE(r.ok) << r.error << "\n" << log << srv.log();
  for (const auto& [rel, data] : files) EXPECT_EQ(sha256_of_file(srv.on_disk("shoot/" + rel)), sha256(data)) << rel;
  EXPECT_EQ(core.event_count("upload-file-done"), files.size());
  EXPECT_EQ(count_of(read_file(relay / "proxy.log"), "PASV REFUSED"), 1u);
  const std::string failed = "Attempt 1 failed: FTP Error: the data connection failed (";
  EXPECT_EQ(count_of(log, failed), 1u) << log;
  if (std::string(row.reply) != "closed") {
    EXPECT_TRUE(has_message(core, failed + row.reply + ")")) << log;
  }
  EXPECT_EQ(count_of(log, "Reconnected successfully.\n"), 1u) << log;
  expect_failure_texts_clean(core);
}
INSTANTIATE_TEST_SUITE_P(Servers, RefusedPasv, ::testing::ValuesIn(kPasvRows));

// A server that stalls under a transfer (its session stopped, or the whole server): Stop
// answers within 5 s whatever it does. Where the server still answers, what the upload made
// is removed; where it does not, the log says the file is incomplete.
struct StallRow {
  const char* name;
  Options opts;
};
const StallRow kStallRows[] = {
    {"vsftpd plain", {.kind = ServerKind::Vsftpd}},
    {"vsftpd FTPS", {.kind = ServerKind::Vsftpd, .tls = true}},
    {"vsftpd FTPS TLS 1.3 only",
     {.kind = ServerKind::Vsftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true}},
    {"proftpd plain", {.kind = ServerKind::Proftpd}},
    {"proftpd FTPS", {.kind = ServerKind::Proftpd, .tls = true}},
    {"proftpd FTPS TLS 1.3 only",
     {.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true}},
};
void PrintTo(const StallRow& r, std::ostream* os) { *os << r.name; }
class StalledServer : public ::testing::TestWithParam<StallRow> {};

namespace {
// A file large enough never to be done before the stall: sparse, so it costs no disk.
void make_sparse(const std::string& path, off_t size) {
  write_file(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}
}  // namespace

TEST_P(StalledServer, StopActsWithinFiveSeconds) {
  FtpServer srv(GetParam().opts);
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  TempDir local, back;
  make_sparse(local / "huge.raw", off_t{1} << 30);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully") << srv.log();
  const auto bound = scaled(5s);

  for (bool whole_server : {false, true}) {
    SCOPED_TRACE(whole_server ? "the whole server stalls" : "the session stalls");
    const std::string name = whole_server ? "whole.raw" : "session.raw";
    std::filesystem::rename(local / (whole_server ? "session.raw" : "huge.raw"), local / name);
    auto up = std::async(std::launch::async, [&] {
      return core.call("upload_file_ftp", upload_args(srv, local / name, srv.remote_base, false, 80.0));
    });
    ASSERT_TRUE(wait_until([&] { return size_on_disk(srv.on_disk(name)) >= 2'000'000; }, 30s)) << srv.log();
    srv.signal_sessions(SIGSTOP, whole_server);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(core.call("cancel_upload").ok);
    ASSERT_EQ(up.wait_for(bound), std::future_status::ready) << joined(log_messages(core));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, bound);
    EXPECT_EQ(up.get().error, "Upload cancelled by user");
    if (whole_server) {
      EXPECT_NE(joined(log_messages(core)).find("/" + name + " on the server is incomplete: it could not be removed "
                                                "(the server did not answer within 2.5 s)"),
                std::string::npos)
          << joined(log_messages(core));
    } else {
      EXPECT_FALSE(exists(srv.on_disk(name))) << joined(log_messages(core));
    }
    srv.signal_sessions(SIGCONT, whole_server);
  }

  // A download from a server whose session stalls.
  make_sparse(srv.on_disk("down.raw"), off_t{1} << 30);
  servers::must_run({"chown", servers::kUser, srv.on_disk("down.raw")});
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully");
  size_t before = core.event_count("upload-progress");
  auto down = std::async(std::launch::async, [&] {
    return core.call("ftp_download", {{"remotePath", srv.remote("down.raw")}, {"localTargetDir", back.path()},
                                      {"isDir", false}, {"speedLimitMbps", 80.0}});
  });
  ASSERT_TRUE(wait_until([&] { return core.event_count("upload-progress") > before + 3; }, 30s));
  srv.signal_sessions(SIGSTOP);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(core.call("cancel_upload").ok);
  ASSERT_EQ(down.wait_for(bound), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, bound);
  auto stopped = down.get();
  EXPECT_FALSE(stopped.ok);
  EXPECT_FALSE(exists(back / "down.raw"));
  expect_failure_texts_clean(core, stopped.error);
  srv.signal_sessions(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledServer, ::testing::ValuesIn(kStallRows), [](const auto& info) {
  std::string n = info.param.name;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// A server that speaks only TLS 1.1 or 1.0 (and really offers it, as OpenSSL's own client
// shows) is refused on every try, with a text that says why.
TEST(FtpServerTls, OlderThanTls12IsRefused) {
  for (const auto& [protocol, shown] : {std::pair{"TLSv1.1", "TLSv1.1"}, std::pair{"TLSv1", "TLSv1"}}) {
    SCOPED_TRACE(protocol);
    FtpServer srv({.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = protocol});
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    auto offered = run_program({"/usr/bin/openssl", "s_client", "-starttls", "ftp", "-connect",
                                         "127.0.0.1:" + std::to_string(srv.port), "-cipher", "DEFAULT:@SECLEVEL=0",
                                         protocol == std::string("TLSv1") ? "-tls1" : "-tls1_1"}).out;
    EXPECT_NE(offered.find(std::string("Protocol  : ") + shown), std::string::npos) << offered;
    InProcessCore core;
    auto r = core.call("connect_ftp", connect_args(srv.port, "explicit"));
    EXPECT_EQ(r.error, "Explicit TLS Upgrade failed: the server speaks only TLS versions older than 1.2, which this "
                       "program does not use")
        << r.error;
    EXPECT_EQ(srv.log().find("TLSv1.2"), std::string::npos);
    EXPECT_EQ(failure_text_fault(r.error), "");
  }
}

// A server that ends the handshake with an alert (here: it wants a client certificate) is
// said to in words, whichever version the handshake was of, and never in OpenSSL's codes.
TEST(FtpServerTls, RefusedHandshakeInWords) {
  for (const char* protocol : {"", "TLSv1.3"}) {
    SCOPED_TRACE(protocol);
    FtpServer srv({.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = protocol, .client_certificate = true});
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    InProcessCore core;
    auto r = core.call("connect_ftp", connect_args(srv.port, "explicit"));
    EXPECT_TRUE(r.error.rfind("Explicit TLS Upgrade failed: the server refused the TLS handshake (", 0) == 0 ||
                r.error.rfind("FTP Connect failed: the server ended the TLS connection (", 0) == 0 ||
                r.error.rfind("FTPS TCP Connect failed: the server ended the TLS connection (", 0) == 0)
        << r.error;
    EXPECT_EQ(failure_text_fault(r.error), "");
  }
}

// A whole shoot to a server held to TLS 1.3 that wants every data connection to resume the
// log-in's session: every file goes on the first attempt over the one log-in, bytes intact.
TEST(FtpServerTls, Tls13ShootGoesWholeOnOneLogIn) {
  for (const Options& o : {Options{.kind = ServerKind::Proftpd, .tls = true, .tls_protocol = "TLSv1.3",
                                   .session_reuse_required = true},
                           Options{.kind = ServerKind::Vsftpd, .tls = true, .tls_protocol = "TLSv1.3",
                                   .session_reuse_required = true}}) {
    SCOPED_TRACE(o.kind == ServerKind::Proftpd ? "proftpd" : "vsftpd");
    FtpServer srv(o);
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    TempDir local;
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i)
      files["IMG_" + std::to_string(1000 + i) + ".jpg"] = pattern(static_cast<size_t>(i % 7) * 9'000 + (i % 3), i);
    for (const auto& [name, data] : files) write_file(local / ("shoot/" + name), data);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "explicit")).value, "Connected successfully");
    auto up = core.call("upload_file_ftp", upload_args(srv, local / "shoot", srv.remote_base, true));
    ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core));
    EXPECT_EQ(core.event_count("upload-file-done"), files.size());
    for (const auto& m : log_messages(core)) EXPECT_EQ(m.find("failed"), std::string::npos) << m;
    EXPECT_FALSE(has_message(core, "Reconnected successfully."));
    size_t intact = 0;
    for (const auto& [name, data] : files) intact += sha256_of_file(srv.on_disk("shoot/" + name)) == sha256(data);
    EXPECT_EQ(intact, files.size());
  }
}
