// Uploads and downloads through the commands against real servers: vsftpd, sshd, and a
// pyftpdlib server that drops data connections or refuses REST, SIZE or STOR.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "helpers.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The multiplier 31 is odd, so i * 31 alone repeats every 256 bytes; i / 997 shifts the sequence
// by one more after each 997 bytes, which makes a block written at the wrong offset visible. With
// seed 1, byte 0 is 1, byte 1 is 32 and byte 997 is 189 rather than 188. Two small different seeds
// give contents that differ at every position.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + i / 997);
  return s;
}


// A nested local tree: relative path -> content.
std::map<std::string, std::string> make_tree(const std::string& root) {
  // The sizes cover a middling file, a larger one, a single byte and no bytes at all. The returned
  // map is the expected result that tests compare against, so a file added here is checked
  // wherever a test loops over the map.
  std::map<std::string, std::string> files = {{"a.jpg", pattern(70'000, 1)},
                                              {"b/c.jpg", pattern(1'500'000, 2)},
                                              {"b/d/e.txt", "e"},
                                              {"b/d/empty.bin", ""}};
  fs::create_directories(root + "/b/d");
  // The folder f holds no file and so has no entry in the returned map; a test that cares about
  // empty folders has to check it separately.
  fs::create_directories(root + "/f");
  for (const auto& [rel, data] : files) write_file(root + "/" + rel, data);
  return files;
}

// Builds the arguments of upload_file_ftp with the same account the servers are started for. Port
// and mode must match those given to connect_ftp before it. The limit is in megabits per second:
// 2.0 lets 250,000 bytes a second through, and 0 means no limit.
Json upload_args(const std::string& local, const std::string& target, bool dir, const std::string& action,
                 uint16_t port, const std::string& mode, double mbps = 0) {
  return Json{{"localPath", local}, {"remoteTarget", target}, {"isDirectory", dir}, {"conflictAction", action},
              {"host", "127.0.0.1"}, {"port", port}, {"username", servers::kUser}, {"password", servers::kPassword},
              {"tlsMode", mode}, {"speedLimitMbps", mbps}};
}

}  // namespace

TEST(Upload, NestedFolderLandsCompleteOnFtpAndSftp) {
  servers::AllServers all;
  auto& ssh = all.ssh;
  auto& ftp = all.ftp;
  struct Case {
    std::string mode;
    uint16_t port;
    // target is the folder as the client names it, remote_root the same folder on this machine's
    // disk. Over FTP the served root appears as "/", while SFTP uses the real path, so only there
    // do the two agree.
    std::string target, remote_root;
  };
  for (const auto& c : {Case{"plain", ftp.plain_port, "/", ftp.root}, Case{"explicit", ftp.plain_port, "/", ftp.root},
                        Case{"sftp", ssh.port, ssh.root + "/", ssh.root}}) {
    SCOPED_TRACE(c.mode);
    TempDir local;
    std::string shoot = local / "shoot";
    auto files = make_tree(shoot);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    auto r = core.call("upload_file_ftp", upload_args(shoot, c.target, true, "overwrite", c.port, c.mode));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.is_null());
    for (const auto& [rel, data] : files) EXPECT_EQ(read_file(c.remote_root + "/shoot/" + rel), data) << rel;
    // The folder without files is made on the server as well, although no upload-file-done event
    // speaks for it.
    EXPECT_TRUE(fs::is_directory(c.remote_root + "/shoot/f"));
    auto done = core.events("upload-file-done");
    // One event per file, so four here, and none for folders. The empty file counts too, with size
    // 0.
    ASSERT_EQ(done.size(), files.size());
    std::set<std::string> rels;
    for (const auto& d : done) {
      rels.insert(d["relative_path"].get<std::string>());
      EXPECT_FALSE(d["skipped"].get<bool>());
      EXPECT_EQ(d["size"].get<uint64_t>(), files[d["relative_path"].get<std::string>()].size());
    }
    // Catches a path reported twice, since the set would then be smaller than the map. It also
    // catches an unknown path: looking it up with files[...] above inserts it, so the map grows
    // past the four names reported.
    EXPECT_EQ(rels.size(), files.size());
    EXPECT_EQ(done.front()["relative_path"], "a.jpg");  // shortest path first

    // Again under "skip": everything is there with its size.
    auto again = core.call("upload_file_ftp", upload_args(shoot, c.target, true, "skip", c.port, c.mode));
    ASSERT_TRUE(again.ok) << again.error;
    // The log names the bare file name, while the upload-file-done events carry the path relative
    // to the uploaded folder.
    EXPECT_TRUE(has_message(core, "Skipping c.jpg (Exists)"));
    // A skipped file still gets its upload-file-done event, told apart by the skipped flag, so
    // whoever counts events sees the batch as complete.
    EXPECT_EQ(core.events("upload-file-done").back()["skipped"], true);
  }
}

TEST(Upload, ConflictRulesNeverReportAMismatchedFileAsDelivered) {
  TempDir pki;
  servers::TestCa ca(pki.path());
  servers::FtpServers ftp(ca.issue("good", "127.0.0.1", "IP:127.0.0.1"));
  TempDir local;
  std::string data = pattern(300'000, 5);
  write_file(local / "x.jpg", data);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(ftp.plain_port, "plain")).value, "Connected successfully");
  // All uploads below go through one core and its events accumulate. Checks on a count or on the
  // last event therefore depend on the order of the steps.
  auto up = [&](const std::string& action) {
    return core.call("upload_file_ftp", upload_args(local / "x.jpg", "/", false, action, ftp.plain_port, "plain"));
  };
  // "skip" over another file of that name: a conflict, the remote file stays, nothing done.
  write_file(ftp.root + "/x.jpg", "other");
  // The command itself succeeds even though the conflict kept the file from being sent; only the
  // missing upload-file-done event tells that nothing was delivered.
  ASSERT_TRUE(up("skip").ok);
  EXPECT_EQ(read_file(ftp.root + "/x.jpg"), "other");
  EXPECT_EQ(core.event_count("upload-file-done"), 0u);
  // "resume" from a partial remote file completes it.
  write_file(ftp.root + "/x.jpg", data.substr(0, 100'000));
  // The partial file was written by the test process, so it is handed to the server's account,
  // which has to write the remaining 200,000 bytes into it.
  servers::must_run({"chown", servers::kUser, ftp.root + "/x.jpg"});
  ASSERT_TRUE(up("resume").ok);
  EXPECT_TRUE(has_message(core, "Resuming x.jpg from 100000 bytes"));
  EXPECT_EQ(read_file(ftp.root + "/x.jpg"), data);
  // "resume" over a larger remote file sends the whole file again.
  write_file(ftp.root + "/x.jpg", data + "tail");
  ASSERT_TRUE(up("resume").ok);
  // The remote file had 300,004 bytes against 300,000 local ones, so there was no offset to resume
  // from. Equality also shows that the four extra bytes are gone.
  EXPECT_EQ(read_file(ftp.root + "/x.jpg"), data);
  // "resume" with the same size: already there.
  ASSERT_TRUE(up("resume").ok);
  // The previous step left 300,000 bytes on both sides, so this second resume has nothing to send
  // and reports the file as skipped.
  EXPECT_EQ(core.events("upload-file-done").back()["skipped"], true);
}

TEST(Upload, DroppedDataConnectionResumesWithRest) {
  // Both rounds expect the same outcome and the same log text. Only the server's willingness to
  // take REST differs, so a client that can resume in just one way fails one of them.
  for (bool rest : {true, false}) {
    SCOPED_TRACE(rest ? "REST" : "no REST");
    servers::FaultFtpServer srv(rest ? std::vector<std::string>{"drop=400000"} : std::vector<std::string>{"drop=400000", "norest"});
    TempDir local;
    std::string data = pattern(2'000'000, 9);
    write_file(local / "big.raw", data);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
    auto r = core.call("upload_file_ftp", upload_args(local / "big.raw", "/", false, "overwrite", srv.port, "plain"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(read_file(srv.root + "/big.raw"), data);
    EXPECT_TRUE(has_message(core, "Reconnected successfully."));
    bool resumed = false;
    // rfind(prefix, 0) == 0 means "starts with". The byte offset that ends the message is left
    // open, because how much reached the server before the cut is not fixed.
    for (const auto& m : log_messages(core)) resumed |= m.rfind("Retry #2: Resuming big.raw from ", 0) == 0;
    EXPECT_TRUE(resumed);
    // The server's own log proves that REST was used, which the client's message alone would not.
    // Without REST support there is no such demand.
    if (rest) {
      EXPECT_NE(read_file(srv.dir / "server.log").find("REST "), std::string::npos);
    }
    // The file took more than one attempt, yet it is reported as done once: a failed attempt must
    // not produce an event of its own.
    EXPECT_EQ(core.event_count("upload-file-done"), 1u);
    expect_failure_texts_clean(core);
  }
}

// vsftpd killed with its sessions in the middle of an FTPS upload and started again: the failed
// attempt says the connection was lost, with OpenSSL's own words after it, and the retry on
// the server that came back completes the file.
TEST(Upload, AServerKilledMidTransferIsALostConnectionAndTheRetryCompletesTheFile) {
  TempDir pki;
  servers::TestCa ca(pki.path());
  const std::string cert = ca.issue("good", "127.0.0.1", "IP:127.0.0.1");
  servers::FtpServers ftp(cert);
  ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
  struct Case {
    std::string mode, server;
    uint16_t port;
    // Points at the member inside ftp, so assigning the restarted process through it replaces the
    // dead one, and ftp goes on owning the process that runs.
    servers::Process* listener;
  };
  for (const auto& c : {Case{"explicit", "main", ftp.plain_port, &ftp.plain},
                        Case{"implicit", "implicit", ftp.implicit_port, &ftp.implicit}}) {
    SCOPED_TRACE(c.mode);
    TempDir local;
    const std::string data = pattern(1'500'000, 7);
    write_file(local / "outage.raw", data);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    // The call returns only when the batch is over, so it runs on another thread while this one
    // kills and restarts the server. At 2 Mbps the 1,500,000 bytes take about 6 s, which leaves
    // time to hit the transfer in the middle. The lambda captures by reference, so the upload has
    // to be over before the round's locals go away.
    auto upload = std::async(std::launch::async, [&] {
      return core.call("upload_file_ftp", upload_args(local / "outage.raw", "/", false, "overwrite", c.port, c.mode, 2.0));
    });
    // Bytes on the server's disk prove that the data connection is in use; killing earlier could
    // hit the set-up of the transfer instead.
    wait_until([&] { return fs::exists(ftp.root + "/outage.raw") && fs::file_size(ftp.root + "/outage.raw") > 0; }, 30s);
    servers::FtpServers::kill_with_sessions(*c.listener);
    // Gives the first message about the failed first attempt, or an empty string while there is
    // none, so it serves both as the condition to wait for and as the text checked later.
    auto lost = [&] {
      for (const auto& m : log_messages(core))
        if (m.rfind("Attempt 1 failed: ", 0) == 0) return m;
      return std::string();
    };
    // The server stays down until the loss has been logged. Starting it again before that would
    // mix the failure under test with the recovery.
    wait_until([&] { return !lost().empty(); }, 30s);
    *c.listener = ftp.start(c.server, c.port, cert, c.mode == "implicit");
    auto r = upload.get();
    ASSERT_TRUE(r.ok) << r.error;
    // The loss in words, once prefixed, without OpenSSL's codes.
    const std::string said = lost();
    // Two wordings are accepted, as the loss may be seen as a plain close or as an error with
    // details in brackets. The second is compared only up to the bracket.
    EXPECT_TRUE(said == "Attempt 1 failed: FTPS Error: the server closed the connection" ||
                said.rfind("Attempt 1 failed: FTPS Error: the connection was lost (", 0) == 0)
        << said;
    expect_failure_texts_clean(core, r.error);
    EXPECT_TRUE(has_message(core, "Reconnected successfully."));
    EXPECT_EQ(read_file(ftp.root + "/outage.raw"), data);
    EXPECT_EQ(core.event_count("upload-file-done"), 1u);
    // Both rounds serve the same root. A file left here would satisfy the next round's wait for a
    // non-empty outage.raw at once, and the kill would come before that upload had begun to write.
    fs::remove(ftp.root + "/outage.raw");
  }
}

TEST(Upload, RefusedLoginOnReconnectEndsTheBatch) {
  // The first login has to work for the upload to start; the cut after 400,000 bytes then forces a
  // reconnect, and that login is the one refused.
  servers::FaultFtpServer srv({"drop=400000", "nologin"});
  TempDir local;
  write_file(local / "big.raw", pattern(2'000'000, 4));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto up = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "big.raw", "/", false, "overwrite", srv.port, "plain"));
  });
  // A batch that went on retrying would still be running well after its first retry.
  bool ended = up.wait_for(30s) == std::future_status::ready;
  // Ends a batch that is still running, so that get() below returns and the test fails with a
  // message instead of hanging.
  if (!ended) core.call("cancel_upload");
  auto r = up.get();
  ASSERT_TRUE(ended) << "the batch kept retrying: " << r.error;
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("FTP Login failed: ", 0), 0u) << r.error;
  // 530 is FTP's reply code for "not logged in"; its presence shows that the server's own answer
  // reached the caller.
  EXPECT_NE(r.error.find("530"), std::string::npos) << r.error;
  // Exactly one refused login: the batch gave up at the first refusal instead of trying the same
  // password again.
  EXPECT_EQ(count_of(read_file(srv.dir / "server.log"), "LOGIN REFUSED"), 1u);
  EXPECT_TRUE(has_message(core, "Reconnect failed: " + r.error));
  EXPECT_EQ(core.event_count("upload-file-done"), 0u);
}

TEST(Upload, PermanentRefusalEndsThatFileAndTheBatchGoesOn) {
  servers::FaultFtpServer srv({"deny=deny", "nosize"});
  TempDir local;
  fs::create_directories(local / "s");
  write_file(local / "s/deny.jpg", "no");
  write_file(local / "s/ok.jpg", "yes");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto r = core.call("upload_file_ftp", upload_args(local / "s", "/", true, "overwrite", srv.port, "plain"));
  // One refused file is enough to make the whole command fail, even though the other file is
  // delivered, so the caller learns of the loss from the result.
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("FTP Error: ", 0), 0u) << r.error;
  EXPECT_NE(r.error.find("550"), std::string::npos);
  expect_failure_texts_clean(core, r.error);
  EXPECT_EQ(read_file(srv.root + "/s/ok.jpg"), "yes");
  EXPECT_FALSE(fs::exists(srv.root + "/s/deny.jpg"));
  EXPECT_EQ(core.event_count("upload-file-done"), 1u);
  // A 550 for the file itself is final, so reconnecting would gain nothing. Compare the data
  // connection tests below, where a 550 to PASV does lead to a retry.
  EXPECT_FALSE(has_message(core, "Reconnected successfully."));
}

// Setting up a data connection refuses none of the user's names: one PASV refused in the
// middle of a folder, in each way servers refuse it, costs that file one retry, and every
// file lands whole.
TEST(Upload, ARefusedDataConnectionIsRetriedAndTheFolderLandsWhole) {
  const std::vector<std::string> replies = {"500 OOPS: vsf_sysutil_bind", "421 Service not available, closing control connection.",
                                            "425 Can't open passive connection.", "501 No free port.",
                                            "550 Permission denied.", "closed"};
  TempDir local;
  std::map<std::string, std::string> files;
  // Seven files, IMG_100.jpg to IMG_106.jpg, growing from 20,000 to 242,000 bytes. Size and seed
  // both differ, so content that lands under another file's name is noticed.
  for (int i = 0; i < 7; ++i) files["shoot/IMG_" + std::to_string(100 + i) + ".jpg"] = pattern(20'000 + 37'000 * i, i);
  fs::create_directories(local / "shoot");
  for (const auto& [rel, data] : files) write_file(local / rel, data);
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(replies[i]);
    // Each reply falls on another file of the folder, never the first.
    const size_t nth = 2 + i % (files.size() - 2);
    servers::FaultFtpServer srv({"pasv=" + std::to_string(nth), "pasvreply=" + replies[i]});
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
    auto r = core.call("upload_file_ftp", upload_args(local / "shoot", "/", true, "overwrite", srv.port, "plain"));
    std::string log;
    // Joined into one string so that count_of can count over the whole log and a failing check can
    // print it.
    for (const auto& m : log_messages(core)) log += m + "\n";
    ASSERT_TRUE(r.ok) << r.error << "\n" << log;
    // Comparing digests keeps a mismatch readable: two short strings are printed instead of up to
    // 242,000 bytes of content.
    for (const auto& [rel, data] : files) EXPECT_EQ(sha256_of_file(srv.root + "/" + rel), sha256(data)) << rel;
    EXPECT_EQ(core.event_count("upload-file-done"), files.size());
    // Confirms that the fault really happened, and once. Without this check the round would also
    // pass if the server had refused nothing.
    EXPECT_EQ(count_of(read_file(srv.dir / "server.log"), "PASV REFUSED " + std::to_string(nth)), 1u);
    const std::string failed = "Attempt 1 failed: FTP Error: the data connection failed (";
    EXPECT_EQ(count_of(log, failed), 1u) << log;
    // When the connection is simply closed there is no reply to quote, so that case rests on the
    // count of the common prefix above.
    if (replies[i] != "closed") {
      EXPECT_TRUE(has_message(core, failed + replies[i] + ")")) << log;
    }
    EXPECT_EQ(count_of(log, "Reconnected successfully.\n"), 1u) << log;
    expect_failure_texts_clean(core);
  }
}

// A server that refuses every data connection is not retried for ever: the batch ends after
// the retry bound of a failing data connection, naming it.
TEST(Upload, EveryDataConnectionRefusedEndsTheBatchAfterTheRetryBound) {
  servers::FaultFtpServer srv({"pasv=all", "pasvreply=500 OOPS: vsf_sysutil_bind"});
  TempDir local;
  write_file(local / "a.jpg", pattern(50'000, 3));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  // Runs on its own thread so that the wait below can be bounded; a direct call would hang the
  // test if the retries had no end.
  auto up = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "a.jpg", "/", false, "overwrite", srv.port, "plain"));
  });
  // Three waits of 5 s before the retries; one that went on would still be running.
  bool ended = up.wait_for(scaled(90s)) == std::future_status::ready;
  if (!ended) core.call("cancel_upload");
  auto r = up.get();
  ASSERT_TRUE(ended) << "the batch kept retrying: " << r.error;
  // The whole text is compared, because it carries both the number of reconnects and the server's
  // last reply. Changing the retry bound means changing this text and the count below.
  EXPECT_EQ(r.error,
            "Upload stopped: the data connection failed on the first attempt and on 3 reconnects after it (FTP Error: "
            "the data connection failed (500 OOPS: vsf_sysutil_bind))");
  // The first attempt and the three reconnects make four refusals, which matches the number the
  // error message claims.
  EXPECT_EQ(count_of(read_file(srv.dir / "server.log"), "PASV REFUSED"), 4u);
  EXPECT_EQ(core.event_count("upload-file-done"), 0u);
  EXPECT_FALSE(fs::exists(srv.root + "/a.jpg"));
  expect_failure_texts_clean(core, r.error);
}

TEST(Upload, AFolderTheServerWillNotMakeGivesItsRefusal) {
  servers::SshServer ssh;
  servers::ProcessHome home(ssh.known_hosts_line());
  // a folder of the server's that the account may read but not write
  const std::string locked = ssh.root + "/locked";
  fs::create_directory(locked);
  // This amounts to mode 0755: the account can enter and list the folder, but making shoot inside
  // it is refused.
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  TempDir local;
  std::string shoot = local / "shoot";
  make_tree(shoot);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(ssh.port, "sftp")).value, "Connected successfully");
  auto r = core.call("upload_file_ftp", upload_args(shoot, locked, true, "overwrite", ssh.port, "sftp"));
  ASSERT_FALSE(r.ok);
  // the folder the server refused, not the ones inside it that could not follow
  EXPECT_NE(r.error.find("SFTP Mkdir failed for " + locked + "/shoot: "), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("permission denied"), std::string::npos) << r.error;
  // Had the client gone on to shoot/b or shoot/f, those would fail for want of their parent. Such
  // a follow-up error must not replace the real cause.
  EXPECT_EQ(r.error.find("no such file"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(locked + "/shoot"));
}

TEST(Upload, AStopRemovesOnlyThePartialFileItMadeAndTheSessionGoesOn) {
  servers::AllServers all;
  auto& ssh = all.ssh;
  auto& ftp = all.ftp;
  struct Case {
    std::string mode;
    uint16_t port;
    std::string folder;  // the remote folder, as the server's paths name it
    std::string root;    // the same folder on this machine
  };
  for (const auto& c : {Case{"plain", ftp.plain_port, "/", ftp.root}, Case{"explicit", ftp.plain_port, "/", ftp.root},
                        Case{"sftp", ssh.port, ssh.root, ssh.root}}) {
    SCOPED_TRACE(c.mode);
    TempDir local;
    write_file(local / "new.raw", pattern(4'000'000, 3));
    write_file(local / "old.raw", pattern(4'000'000, 5));
    // Avoids a double slash: "/" gives "/new.raw", while any other folder gets one slash before
    // the name. The messages checked below must match this path exactly.
    const std::string remote = c.folder == "/" ? "/" : c.folder + "/";
    write_file(c.root + "/old.raw", "what stood there before");
    servers::must_run({"chown", servers::kUser, c.root + "/old.raw"});
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    // Starts an upload, stops it once it is under way and returns its result. The count is taken
    // before the start because the core keeps the events of the earlier upload. EXPECT is used
    // inside, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    auto stop_after_progress = [&](const std::string& name) {
      size_t before = core.event_count("upload-progress");
      auto upload = std::async(std::launch::async, [&] {
        return core.call("upload_file_ftp", upload_args(local / name, c.folder, false, "overwrite", c.port, c.mode, 2.0));
      });
      // Progress has to come first: a stop before any byte had gone out might leave no partial
      // file to remove or to report. The 4,000,000 bytes need about 16 s at 2 Mbps, so the upload
      // is still running then.
      wait_until([&] { return core.event_count("upload-progress") > before; }, 10s);
      EXPECT_TRUE(core.call("cancel_upload").ok);
      return upload.get();
    };
    // A file this upload made: removed, and said so; the cancel itself is the tab's to log.
    auto r = stop_after_progress("new.raw");
    EXPECT_EQ(r.error, "Upload cancelled by user");
    EXPECT_FALSE(fs::exists(c.root + "/new.raw"));
    EXPECT_TRUE(has_message(core, "Removed the incomplete " + remote + "new.raw from the server"));
    // A file that stood there: left, and named as incomplete.
    r = stop_after_progress("old.raw");
    EXPECT_EQ(r.error, "Upload cancelled by user");
    // Overwriting had already begun, so the old content cannot be brought back. The file is kept
    // and the message says that it is incomplete.
    EXPECT_TRUE(fs::exists(c.root + "/old.raw"));
    EXPECT_TRUE(has_message(core, remote + "old.raw on the server is incomplete: it was there before this upload and was left in place"));
    for (const auto& m : log_messages(core)) {
      EXPECT_EQ(m.find("Attempt"), std::string::npos) << m;
      EXPECT_EQ(m.find("cancelled"), std::string::npos) << m;
    }
    // The session is still there for the next command.
    auto listed = core.call("list_ftp_files", {{"path", c.folder}});
    ASSERT_TRUE(listed.ok) << listed.error;
    // The plain and the explicit round share one root, so the file is cleared away before the next
    // round sets up its own.
    fs::remove(c.root + "/old.raw");
  }
}

// The first attempt of a new file is cut, the retry resumes this upload's own partial file,
// and a Stop during that resume removes it: it never stood there before.
TEST(Upload, AStopDuringTheResumeOfItsOwnPartialFileRemovesIt) {
  // The cut comes after 131,072 bytes, about half a second into the upload at 2 Mbps, which leaves
  // most of the 4,000,000 bytes for the retry.
  servers::FaultFtpServer srv({"drop=131072"});
  TempDir local;
  write_file(local / "new.raw", pattern(4'000'000, 3));
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto upload = std::async(std::launch::async, [&] {
    return core.call("upload_file_ftp", upload_args(local / "new.raw", "/", false, "overwrite", srv.port, "plain", 2.0));
  });
  auto resumed = [&] {
    for (const auto& m : log_messages(core))
      if (m.rfind("Retry #2: Resuming new.raw from ", 0) == 0) return true;
    return false;
  };
  // Asserted and not merely waited for: a cancel during the first attempt would test the simpler
  // case already covered above.
  ASSERT_TRUE(wait_until(resumed, 30s));
  // Counted only after the resume message was seen, so the next progress event belongs to the
  // retry and the cancel falls into the resumed transfer.
  size_t before = core.event_count("upload-progress");
  wait_until([&] { return core.event_count("upload-progress") > before; }, 10s);
  EXPECT_TRUE(core.call("cancel_upload").ok);
  auto r = upload.get();
  EXPECT_EQ(r.error, "Upload cancelled by user");
  EXPECT_FALSE(fs::exists(srv.root + "/new.raw"));
  EXPECT_TRUE(has_message(core, "Removed the incomplete /new.raw from the server"));
  // At the retry the file does exist on the server, so a client that judged only by its presence
  // would take it for an older file and leave it there.
  for (const auto& m : log_messages(core)) EXPECT_EQ(m.find("was there before"), std::string::npos) << m;
}

TEST(Upload, ARefusedRemovalNamesTheIncompleteFile) {
  servers::AllServers all;
  auto& ssh = all.ssh;
  auto& ftp = all.ftp;
  struct Case {
    std::string mode;
    uint16_t port;
    std::string folder, root;
  };
  for (const auto& c : {Case{"plain", ftp.plain_port, "/box", ftp.root + "/box"}, Case{"sftp", ssh.port, ssh.root + "/box", ssh.root + "/box"}}) {
    SCOPED_TRACE(c.mode);
    TempDir local;
    write_file(local / "big.raw", pattern(4'000'000, 3));
    // The folder belongs to the server's account at first, so the upload can create its file; the
    // rights are taken away only later.
    servers::make_user_folder(c.root);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    auto upload = std::async(std::launch::async, [&] {
      return core.call("upload_file_ftp", upload_args(local / "big.raw", c.folder, false, "overwrite", c.port, c.mode, 2.0));
    });
    wait_until([&] { return core.event_count("upload-progress") > 0; }, 10s);
    // The folder turns read-only under the running upload: the open file takes its bytes, the
    // removal is refused.
    fs::permissions(c.root, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(core.call("cancel_upload").ok);
    EXPECT_EQ(upload.get().error, "Upload cancelled by user");
    // Removing a file needs write permission on its folder, not on the file. That is why the
    // running upload could go on writing while the deletion is refused.
    EXPECT_TRUE(fs::exists(c.root + "/big.raw"));
    bool named = false;
    for (const auto& m : log_messages(core))
      named |= m.rfind(c.folder + "/big.raw on the server is incomplete: it could not be removed (", 0) == 0;
    EXPECT_TRUE(named) << ::testing::PrintToString(log_messages(core));
  }
}

TEST(Upload, CancelAndSupersessionByADownload) {
  servers::SshServer ssh;
  servers::ProcessHome home(ssh.known_hosts_line());
  TempDir local;
  write_file(local / "big.raw", pattern(4'000'000, 3));
  write_file(ssh.root + "/small.txt", "small");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(ssh.port, "sftp")).value, "Connected successfully");
  auto slow = upload_args(local / "big.raw", ssh.root, false, "overwrite", ssh.port, "sftp", 2.0);
  // n is a total over the life of the core, not a number of new events. The second block therefore
  // adds to the count it read beforehand.
  auto wait_progress = [&](size_t n) {
    wait_until([&] { return core.event_count("upload-progress") >= n; }, 5s);
  };
  {
    auto upload = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", slow); });
    wait_progress(1);
    ASSERT_TRUE(core.call("cancel_upload").ok);
    auto r = upload.get();
    EXPECT_EQ(r.error, "Upload cancelled by user");
    // the user's Stop is never said as a failed attempt to retry
    for (const auto& l : log_messages(core)) EXPECT_EQ(l.find("Attempt"), std::string::npos) << l;
  }
  {
    size_t before = core.event_count("upload-progress");
    auto upload = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", slow); });
    wait_progress(before + 1);
    // Runs on this thread while the upload is still busy in the same core. The download takes the
    // session over, and the upload ends with its own error, distinct from that of a cancel by the
    // user.
    auto d = core.call("ftp_download", {{"remotePath", ssh.root + "/small.txt"}, {"localTargetDir", local.path()},
                                        {"isDir", false}, {"speedLimitMbps", 0}});
    EXPECT_EQ(upload.get().error, "Session superseded");
    EXPECT_EQ(d.value, "Download successful");
    EXPECT_EQ(read_file(local / "small.txt"), "small");
  }
}

TEST(Download, FoldersAndFilesOnFtpAndSftpReplaceOnlyWhenComplete) {
  servers::AllServers all;
  auto& ssh = all.ssh;
  auto& ftp = all.ftp;
  struct Case {
    std::string mode;
    uint16_t port;
    // An empty remote makes the FTP path "/shoot", relative to the served root; SFTP needs the
    // full path on disk.
    std::string served, remote;  // the server's folder on disk, the same as the client names it
    std::string failure_prefix;
  };
  for (const auto& c : {Case{"plain", ftp.plain_port, ftp.root, "", "FTP Download failed: "},
                        Case{"explicit", ftp.plain_port, ftp.root, "", "FTPS Download failed: "},
                        Case{"implicit", ftp.implicit_port, ftp.root, "", "FTPS Download failed: "},
                        Case{"sftp", ssh.port, ssh.root, ssh.root, "SFTP Open failed: "}}) {
    SCOPED_TRACE(c.mode);
    auto files = make_tree(c.served + "/shoot");
    // The capital X adds the execute bit to folders, and to files only if they already have it, so
    // the server's account can walk the tree without the files becoming executable.
    servers::must_run({"chmod", "-R", "a+rX", c.served});
    TempDir local;
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    auto d = core.call("ftp_download", {{"remotePath", c.remote + "/shoot"}, {"localTargetDir", local.path()},
                                        {"isDir", true}, {"speedLimitMbps", 0}});
    ASSERT_EQ(d.value, "Download successful");
    for (const auto& [rel, data] : files) EXPECT_EQ(read_file(local / ("shoot/" + rel)), data) << rel;
    // Every file with bytes reported its progress under its name, ending at 100 %.
    auto complete = [&](const std::string& name) {
      for (const auto& p : core.events("upload-progress"))
        if (p["filename"] == name && p["percentage"].get<double>() == 100.0) return true;
      return false;
    };
    for (const char* name : {"a.jpg", "c.jpg", "e.txt"}) EXPECT_TRUE(complete(name)) << name;
    // A file replaces the local one; a failed one leaves it untouched and no stray file.
    write_file(local / "a.jpg", "older");
    d = core.call("ftp_download", {{"remotePath", c.remote + "/shoot/a.jpg"}, {"localTargetDir", local.path()},
                                   {"isDir", false}, {"speedLimitMbps", 0}});
    ASSERT_EQ(d.value, "Download successful");
    EXPECT_EQ(read_file(local / "a.jpg"), files["a.jpg"]);
    // The server has no gone.jpg, so the download fails while a local file of that name exists. It
    // must survive, which rules out opening the destination before the transfer has succeeded.
    write_file(local / "gone.jpg", "keep me");
    d = core.call("ftp_download", {{"remotePath", c.remote + "/shoot/gone.jpg"}, {"localTargetDir", local.path()},
                                   {"isDir", false}, {"speedLimitMbps", 0}});
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.rfind(c.failure_prefix, 0), 0u) << d.error;
    EXPECT_EQ(read_file(local / "gone.jpg"), "keep me");
    size_t entries = 0;
    // Adds one for each name that starts with a dot. The iterator does not yield "." and "..", so
    // zero means that no hidden temporary file stayed behind.
    for (const auto& e : fs::directory_iterator(local.path())) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);
  }
}

TEST(Download, HostileListingNamesStayInsideTheTarget) {
  TempDir lines;
  // Four entries would leave the folder or carry a separator in their name, in both slash
  // directions; only good.txt is an ordinary name. Its listed size of 4 matches the content
  // written below.
  std::string listing =
      "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 ../../evil\r\n"
      "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 a/b\r\n"
      "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 ..\\up\r\n"
      "drwxr-xr-x    2 ftp      ftp          4096 Jan 01  2024 ..\r\n"
      "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 good.txt\r\n";
  write_file(lines / "list.txt", listing);
  servers::FaultFtpServer srv({"list=" + (lines / "list.txt")});
  fs::create_directories(srv.root + "/in");
  write_file(srv.root + "/in/good.txt", "good");
  TempDir outer;
  // The target lies two levels below outer, so that an escape still lands where the test looks:
  // "../../evil" taken from target/in would end up as deep/evil, inside the tree that is scanned.
  std::string target = outer / "deep/target";
  fs::create_directories(target);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto d = core.call("ftp_download", {{"remotePath", "/in"}, {"localTargetDir", target}, {"isDir", true},
                                      {"speedLimitMbps", 0}});
  // The refused names are left out without failing the download, so the ordinary file beside them
  // still arrives.
  ASSERT_EQ(d.value, "Download successful");
  EXPECT_EQ(read_file(target + "/in/good.txt"), "good");
  std::vector<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(outer.path())) all.push_back(e.path().string());
  // Directory iteration has no fixed order, so the paths are sorted before they are compared with
  // the exact list. That list allows no extra entry anywhere under outer.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{outer / "deep", target, target + "/in", target + "/in/good.txt"}));
}

TEST(Download, RefusedSizeStillDownloadsFilesAndFolders) {
  servers::FaultFtpServer srv({"nosize"});
  fs::create_directories(srv.root + "/shoot/sub");
  std::string data = pattern(300'000, 7);
  write_file(srv.root + "/shoot/a.jpg", data);
  write_file(srv.root + "/shoot/sub/b.jpg", "b");
  TempDir local;
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  struct Case {
    std::string remote;
    bool dir;
    std::string local_file, expected;
  };
  // The single file lands directly in the target and the folder under its own name, so the two
  // rounds do not overwrite each other's a.jpg.
  for (const auto& c : {Case{"/shoot/a.jpg", false, "a.jpg", data}, Case{"/shoot", true, "shoot/sub/b.jpg", "b"}}) {
    SCOPED_TRACE(c.remote);
    auto d = core.call("ftp_download", {{"remotePath", c.remote}, {"localTargetDir", local.path()},
                                        {"isDir", c.dir}, {"speedLimitMbps", 0}});
    ASSERT_EQ(d.value, "Download successful") << d.error;
    EXPECT_EQ(read_file(local / c.local_file), c.expected);
  }
  EXPECT_EQ(read_file(local / "shoot/a.jpg"), data);
  // a.jpg is fetched twice, alone and within the folder, and b.jpg once, which makes three. The
  // check is a lower bound, so further SIZE requests do no harm.
  EXPECT_GE(count_of(read_file(srv.dir / "server.log"), "SIZE REFUSED"), 3u);  // one per file at least
}

TEST(Listing, ABrokenOffOrEndlessListingAnswersItsCause) {
  TempDir lines;
  write_file(lines / "list.txt",
             "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 first.jpg\r\n"
             "-rw-r--r--    1 ftp      ftp             4 Jan 01  2024 second.jpg\r\n");
  struct Case {
    std::string option;
    std::string error_start;
  };
  // For the stalled listing only the prefix is fixed; the flood has one definite cause, the 64 MiB
  // bound, and so its text is checked as well.
  for (const auto& c : {Case{"liststall", "FTP List failed: "},
                        Case{"listflood", "FTP List failed: the listing is larger than 64 MiB"}}) {
    SCOPED_TRACE(c.option);
    servers::FaultFtpServer srv({c.option, "list=" + (lines / "list.txt")});
    fs::create_directories(srv.root + "/in");
    TempDir local;
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
    auto l = core.call("list_ftp_files", {{"path", "/in"}});
    ASSERT_FALSE(l.ok) << l.value.dump();
    EXPECT_EQ(l.error.rfind(c.error_start, 0), 0u) << l.error;
    // The message has to be longer than the bare prefix, so a stalled listing cannot pass with an
    // empty cause.
    EXPECT_GT(l.error.size(), std::string("FTP List failed: ").size());
    // A folder download over the same listing fails too, instead of answering an empty folder.
    auto d = core.call("ftp_download", {{"remotePath", "/in"}, {"localTargetDir", local.path()}, {"isDir", true},
                                        {"speedLimitMbps", 0}});
    ASSERT_FALSE(d.ok);
    EXPECT_EQ(d.error.rfind("Download failed: ", 0), 0u) << d.error;
  }
}

TEST(Upload, CancelAndALiftedLimitActSoonAtALowLimit) {
  // Started without any fault, so it serves here as an ordinary FTP server.
  servers::FaultFtpServer ftp({});
  servers::SshServer ssh;
  servers::ProcessHome home(ssh.known_hosts_line());
  TempDir local;
  std::string data = pattern(2'000'000, 6);
  write_file(local / "big.raw", data);
  struct Case {
    std::string mode;
    uint16_t port;
    std::string target, served;
  };
  for (const auto& c : {Case{"plain", ftp.port, "/", ftp.root}, Case{"sftp", ssh.port, ssh.root, ssh.root}}) {
    SCOPED_TRACE(c.mode);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(c.port, c.mode)).value, "Connected successfully");
    // 0.2 Mbps: 25,000 bytes a second, so 2 MB would take 80 s.
    auto slow = upload_args(local / "big.raw", c.target, false, "overwrite", c.port, c.mode, 0.2);
    auto wait_progress = [&](size_t n) {
      wait_until([&] { return core.event_count("upload-progress") >= n; }, 5s);
    };
    {
      auto upload = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", slow); });
      wait_progress(2);
      ASSERT_TRUE(core.call("cancel_upload").ok);
      // The whole file would need 80 s at this rate, so an end within 3 s shows that the cancel
      // interrupts the waiting the limit imposes.
      ASSERT_EQ(upload.wait_for(3s), std::future_status::ready) << "the cancel waited for a whole slice";
      EXPECT_EQ(upload.get().error, "Upload cancelled by user");
    }
    {
      size_t before = core.event_count("upload-progress");
      auto upload = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", slow); });
      wait_progress(before + 2);
      // A limit of 0 lifts the throttle on the upload that is already running; the call changes
      // the live transfer, not just the next one.
      ASSERT_TRUE(core.call("update_live_speed_limit", {{"limitType", "upload"}, {"speedLimitMbps", 0}}).ok);
      // At the old rate 5 s would move only 125,000 of the 2,000,000 bytes, so finishing in that
      // time proves that the new limit took effect.
      bool ended = upload.wait_for(5s) == std::future_status::ready;
      if (!ended) core.call("cancel_upload");
      auto r = upload.get();
      ASSERT_TRUE(ended) << "the lifted limit waited for a whole slice";
      ASSERT_TRUE(r.ok) << r.error;
      // Raising the speed in mid-transfer must not lose or repeat a piece, so the content is
      // compared in full.
      EXPECT_EQ(read_file(c.served + "/big.raw"), data);
    }
  }
}
