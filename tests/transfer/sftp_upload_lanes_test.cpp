// A folder's upload batch with several files in flight over SFTP lanes on one connection, on
// every SFTP server we start (OpenSSH; OpenSSH with one channel a connection, which gives one
// lane and the same result; dropbear at its own receive window; proftpd's mod_sftp): every
// byte lands on the server's disk and each file is reported done once; the resume rule holds
// on every lane; a Stop with several in flight ends within 5 s; the server dropping every
// session while lanes live is met by a reconnect, repeated, without a lane outliving its
// connection. Then the batch's process killed with four files in flight, over FTP, FTPS and
// SFTP: the same upload again under "resume" leaves every file whole and none doubled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "transfer/connection.hpp"

#include "ftp_servers.hpp"
#include "helpers.hpp"
#include "sftp_servers.hpp"

namespace sftp_upload_lanes_test {

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sftp::Auth;
using sftp::Software;


// Big files of their own bytes each, so that a doubled or shifted range shows in the hash.
std::map<std::string, std::string> make_big(const std::string& root, size_t count, size_t size) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < count; ++i) {
    std::string data(size, '\0');
    for (size_t k = 0; k < size; ++k) data[k] = static_cast<char>(k * 7 + i + k / 1001);
    files["f" + std::to_string(i) + ".raw"] = data;
  }
  for (const auto& [rel, data] : files) write_file(root + "/" + rel, data);
  return files;
}

Json sftp_upload(const sftp::Server& srv, const std::string& local, int lanes, double mbps = 0,
                 const std::string& action = "overwrite") {
  return Json{{"localPath", local},           {"remoteTarget", srv.root},         {"isDirectory", true},
              {"conflictAction", action},     {"host", "127.0.0.1"},              {"port", srv.port},
              {"username", servers::kUser},   {"password", servers::kPassword},   {"tlsMode", "sftp"},
              {"speedLimitMbps", mbps},       {"simultaneousTransfers", lanes}};
}


// Every file whole on the server's disk and reported done once, with its size.
void expect_delivered(InProcessCore& core, const std::string& on_disk, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, data] : files) EXPECT_EQ(sha256_of_file(on_disk + "/" + rel), sha256(data)) << rel;
  std::map<std::string, int> done;
  for (const auto& e : core.events("upload-file-done")) {
    std::string rel = e["relative_path"].get<std::string>();
    ++done[rel];
    if (auto it = files.find(rel); it != files.end()) {
      EXPECT_EQ(e["size"].get<uint64_t>(), it->second.size()) << rel;
    }
  }
  for (const auto& [rel, data] : files) EXPECT_EQ(done[rel], 1) << rel;
  EXPECT_EQ(done.size(), files.size());
}

// Files of the folder under `at` with a size above 0 and below their own.
size_t partial_on(const std::string& at, const std::map<std::string, std::string>& files) {
  size_t n = 0;
  for (const auto& [rel, data] : files) {
    std::error_code ec;
    const auto size = fs::file_size(at + "/" + rel, ec);
    n += !ec && size > 0 && size < data.size();
  }
  return n;
}

struct Target {
  const char* name;
  Software software;
  std::string extra;
  bool one_lane = false;  // the server opens no second channel: the batch runs on one
};
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

const Target kTargets[] = {
    {"OpenSSH", Software::openssh, ""},
    {"OpenSSH MaxSessions 1", Software::openssh, "MaxSessions 1\n", true},
    {"dropbear", Software::dropbear, ""},
    {"proftpd mod_sftp", Software::proftpd, ""},
};


class SftpBatchLanes : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    if (GetParam().software == Software::dropbear && !sftp::dropbear_present())
      GTEST_SKIP() << "dropbear is not installed: run scripts/setup --test";
    if (GetParam().software == Software::proftpd && !sftp::proftpd_present())
      GTEST_SKIP() << "proftpd is not unpacked: run scripts/setup --test";
    srv_ = std::make_unique<sftp::Server>(GetParam().software, Auth::password, sftp::kAllKeyTypes, GetParam().extra);
    home_ = std::make_unique<servers::ProcessHome>(srv_->known_hosts());
  }
  bool connect(InProcessCore& core) {
    return core.call("connect_ftp", connect_args(srv_->port, "sftp")).value == "Connected successfully";
  }
  std::unique_ptr<sftp::Server> srv_;
  std::unique_ptr<servers::ProcessHome> home_;
  TempDir local_;
};

TEST_P(SftpBatchLanes, AFolderOverFourLanesArrivesWhole) {
  auto files = make_folder(local_ / "shoot", 7, 60, 100'000);
  InProcessCore core;
  ASSERT_TRUE(connect(core)) << read_file(srv_->log());
  auto up = core.call("upload_file_ftp", sftp_upload(*srv_, local_ / "shoot", 4));
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core)) << read_file(srv_->log());
  expect_delivered(core, srv_->root + "/shoot", files);
  const bool fewer = has_message(core, "The server took 1 of the 4 simultaneous transfers asked for; the batch goes on over 1");
  EXPECT_EQ(fewer, GetParam().one_lane) << joined(log_messages(core));
  expect_failure_texts_clean(core);
  // the held connection still answers
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv_->root + "/shoot"}}).ok);
}

// Folders are made ahead of the files, a level at a time: generated trees (empty folders,
// folders four deep, many side by side) land whole, and a folder the server refuses, with its
// inner folders, fails only the files in it, the refusal naming that folder.
TEST_P(SftpBatchLanes, GeneratedTreesGetEveryFolderBeforeItsFiles) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string name = "tree" + std::to_string(seed), top = local_ / name;
    std::vector<std::string> folders{""};
    std::map<std::string, std::string> files, refused;
    for (size_t i = 0; folders.size() < 40 && i < folders.size(); ++i) {
      const size_t depth = std::count(folders[i].begin(), folders[i].end(), '/');
      for (unsigned k = 0, n = depth < 4 ? 1 + rng() % 4 : 0; k < n; ++k)
        folders.push_back(folders[i] + "room " + std::to_string(folders.size()) + (k % 2 ? " é" : "") + "/");
    }
    folders.push_back("ro/inner/");  // the server's "ro" takes no new folder
    for (const auto& f : folders) {
      fs::create_directories(top + "/" + f);
      const bool in_ro = f.rfind("ro/", 0) == 0;
      if (!in_ro && rng() % 5 == 0) continue;  // left empty
      for (unsigned k = 0, n = in_ro ? 2 : rng() % 3; k < n; ++k) {
        const std::string rel = f + "IMG " + std::to_string(rng() % 10000) + ".jpg";
        const std::string data = bytes_for(rng() % 70'000, rng());
        write_file(top + "/" + rel, data);
        (in_ro ? refused : files)[rel] = data;
      }
    }
    const std::string ro = srv_->root + "/" + name + "/ro";
    fs::create_directories(ro);
    servers::must_run({"chown", servers::kUser, srv_->root + "/" + name});
    fs::permissions(ro, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    InProcessCore core;
    ASSERT_TRUE(connect(core));
    auto up = core.call("upload_file_ftp", sftp_upload(*srv_, top, 4));
    ASSERT_FALSE(up.ok) << joined(log_messages(core));
    EXPECT_NE(up.error.find("SFTP Mkdir failed for " + ro + "/inner: "), std::string::npos) << up.error;
    EXPECT_NE(up.error.find("permission denied"), std::string::npos) << up.error;
    expect_delivered(core, srv_->root + "/" + name, files);
    for (const auto& f : folders) {
      if (f.rfind("ro/", 0) != 0) {
        EXPECT_TRUE(fs::is_directory(srv_->root + "/" + name + "/" + f)) << f;
      }
    }
    for (const auto& [rel, data] : refused) EXPECT_FALSE(fs::exists(srv_->root + "/" + name + "/" + rel)) << rel;
    expect_failure_texts_clean(core, up.error);
  }
}

// "resume" over several lanes: each partial file is resumed from its own size, each whole one
// skipped, each missing one sent.
TEST_P(SftpBatchLanes, TheResumeRuleHoldsOnEveryLane) {
  auto files = make_folder(local_ / "shoot", 23, 24, 300'000);
  std::mt19937 rng(5);
  size_t resumes = 0, skips = 0;
  for (const auto& [rel, data] : files) {
    const std::string at = srv_->root + "/shoot/" + rel;
    const unsigned fate = rng() % 3;
    if (fate == 2 || (fate == 0 && data.size() < 2)) continue;
    fs::create_directories(fs::path(at).parent_path());
    if (fate == 0) {
      write_file(at, data.substr(0, 1 + rng() % (data.size() - 1)));
      ++resumes;
    } else {
      write_file(at, data);
      skips += !data.empty();
    }
  }
  servers::must_run({"chown", "-R", servers::kUser, srv_->root});
  InProcessCore core;
  ASSERT_TRUE(connect(core));
  auto up = core.call("upload_file_ftp", sftp_upload(*srv_, local_ / "shoot", 4, 0, "resume"));
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core));
  expect_delivered(core, srv_->root + "/shoot", files);
  expect_resumes(core, resumes, skips);
}

// Stop with several files in flight: the answer within 5 s, nothing this upload left
// incomplete on the server.
TEST_P(SftpBatchLanes, StopWithSeveralInFlightEndsWithinFiveSeconds) {
  auto files = make_big(local_ / "shoot", 8, 3'000'000);
  InProcessCore core;
  ASSERT_TRUE(connect(core));
  auto run = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", sftp_upload(*srv_, local_ / "shoot", 4, 8)); });
  const size_t want = GetParam().one_lane ? 1 : 2;
  ASSERT_TRUE(wait_until([&] { return partial_on(srv_->root + "/shoot", files) >= want; }, 30s)) << joined(log_messages(core));
  expect_stop_leaves_only_whole_files(core, run, files, [&](const std::string& rel) { return srv_->root + "/shoot/" + rel; });
  if (HasFatalFailure()) return;
  expect_failure_texts_clean(core);
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv_->root}}).ok);
}

// The server drops every session while lanes live, again and again within one batch run after
// run: lane 0 reconnects, the lanes over the old connection end with it, and every file ends
// whole, reported once.
TEST_P(SftpBatchLanes, AServerDropWhileLanesLiveIsMetByAReconnect) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string folder = "shoot" + std::to_string(round);
    auto files = make_big(local_ / folder, 6, 1'500'000);
    InProcessCore core;
    ASSERT_TRUE(connect(core));
    auto run = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", sftp_upload(*srv_, local_ / folder, 4, 16)); });
    const size_t want = GetParam().one_lane ? 1 : 2;
    ASSERT_TRUE(wait_until([&] { return partial_on(srv_->root + "/" + folder, files) >= want; }, 30s));
    srv_->kill();
    srv_->start();
    ASSERT_EQ(run.wait_for(scaled(120s)), std::future_status::ready);
    auto r = run.get();
    ASSERT_TRUE(r.ok) << r.error << "\n" << joined(log_messages(core));
    expect_delivered(core, srv_->root + "/" + folder, files);
    EXPECT_TRUE(has_message(core, "Reconnected successfully.")) << joined(log_messages(core));
    EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv_->root + "/" + folder}}).ok);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpBatchLanes, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return test_name(info.param.name); });

// The held connection replaced (a Stop cut it) while a lane lives over it: the old connection
// stays until the last lane over it has ended, the lane fails as its connection did, and the
// new one carries the next session.
TEST(SftpLaneConnection, ALaneKeepsItsConnectionWhenTheHeldOneIsReplaced) {
  sftp::Server srv(Software::openssh, Auth::password);
  servers::ProcessHome home(srv.known_hosts());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto c = transfer::perform_connection("127.0.0.1", srv.port, servers::kUser, servers::kPassword, "sftp");
    ASSERT_TRUE(c) << c.error();
    auto conn = std::move(c).value();
    auto first = transfer::open_session(conn);
    ASSERT_TRUE(first) << first.error();
    auto held = std::move(first).value();
    std::vector<std::unique_ptr<transfer::RemoteSession>> lanes;
    for (int i = 0; i < 3; ++i) lanes.push_back(held->open_lane());
    for (const auto& l : lanes) ASSERT_TRUE(l);
    const transfer::SshSession* old = conn.ssh.get();
    conn.ssh->set_stop([] { return true; });
    EXPECT_FALSE(lanes[0]->make_folder(srv.root + "/cut" + std::to_string(round)));
    conn.ssh->set_stop({});
    ASSERT_FALSE(conn.ssh->usable());
    auto again = transfer::open_session(conn);
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(conn.ssh.get(), old);
    ASSERT_EQ(conn.retired.size(), 1u);
    EXPECT_EQ(conn.retired[0].get(), old);
    for (const auto& l : lanes) EXPECT_FALSE(l->size(srv.root));
    EXPECT_TRUE((*again)->make_folder(srv.root + "/next" + std::to_string(round)));
    transfer::prune_retired(conn);
    EXPECT_EQ(conn.retired.size(), 1u);  // lanes still live over it
    // lanes end on threads of their own, as the batch's do
    std::vector<std::thread> ends;
    for (auto& l : lanes) ends.emplace_back([l = std::move(l)]() mutable { l.reset(); });
    for (auto& t : ends) t.join();
    held.reset();
    transfer::prune_retired(conn);
    EXPECT_TRUE(conn.retired.empty());
    EXPECT_TRUE(exists(srv.root + "/next" + std::to_string(round)));
  }
}

// lumenfold-invoke running `connect_ftp` and an upload, its output kept.
struct Invoked {
  Invoked(const Json& connect, const Json& upload, const std::string& out)
      : process({LF_INVOKE_PATH, "connect_ftp", connect.dump(), "upload_file_ftp", upload.dump()}, out) {}
  servers::Process process;
};

// The upload's process killed with four files in flight; the same upload again under "resume":
// every file whole on the server, none doubled, every one reported done once.
void kill_then_resume(const Json& connect, const Json& upload, const std::string& on_disk,
                      const std::map<std::string, std::string>& files, const std::function<size_t()>& sessions) {
  TempDir out;
  {
    Invoked first(connect, upload, out / "first.out");
    ASSERT_TRUE(wait_until([&] { return partial_on(on_disk, files) >= 4 || !first.process.running(); }, 60s))
        << read_file(out / "first.out");
    ASSERT_TRUE(first.process.running()) << "ended before four files were in flight: " << read_file(out / "first.out");
    ::kill(first.process.pid(), SIGKILL);
  }
  // the server has written what the killed process sent: its sessions have ended
  ASSERT_TRUE(wait_until([&] { return sessions() == 0; }, scaled(30s)));
  EXPECT_GE(partial_on(on_disk, files), 4u);
  Json again = upload;
  again["conflictAction"] = "resume";
  again["speedLimitMbps"] = 0;
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect).value, "Connected successfully");
  auto r = core.call("upload_file_ftp", again);
  ASSERT_TRUE(r.ok) << r.error << "\n" << joined(log_messages(core));
  expect_delivered(core, on_disk, files);
  size_t resumed = 0;
  for (const auto& m : log_messages(core)) resumed += m.rfind("Resuming ", 0) == 0;
  EXPECT_GE(resumed, 4u) << joined(log_messages(core));
  // nothing beside the folder's own files
  size_t there = 0;
  for (const auto& e : fs::recursive_directory_iterator(on_disk)) there += e.is_regular_file();
  EXPECT_EQ(there, files.size());
}

TEST(KillWithSeveralInFlight, FtpAndFtpsResumeEveryFileWhole) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "FTPS" : "FTP");
    ftp_servers::FtpServer srv({.kind = ftp_servers::ServerKind::Vsftpd, .tls = tls});
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    TempDir local;
    auto files = make_big(local / "shoot", 6, 3'000'000);
    Json up{{"localPath", local / "shoot"},   {"remoteTarget", srv.remote_base}, {"isDirectory", true},
            {"conflictAction", "overwrite"}, {"host", "127.0.0.1"},             {"port", srv.port},
            {"username", servers::kUser},    {"password", servers::kPassword},  {"tlsMode", srv.mode()},
            {"speedLimitMbps", 8},           {"simultaneousTransfers", 4}};
    kill_then_resume(connect_args(srv.port, srv.mode()), up, srv.on_disk("shoot"), files, [&] { return srv.sessions(); });
  }
}

TEST(KillWithSeveralInFlight, SftpResumesEveryFileWhole) {
  sftp::Server srv(Software::openssh, Auth::password);
  servers::ProcessHome home(srv.known_hosts());
  TempDir local;
  auto files = make_big(local / "shoot", 6, 3'000'000);
  kill_then_resume(connect_args(srv.port, "sftp"), sftp_upload(srv, local / "shoot", 4, 8), srv.root + "/shoot", files,
                   [&] { return servers::FtpServers::descendants(srv.process.pid()).size(); });
}

}  // namespace sftp_upload_lanes_test
