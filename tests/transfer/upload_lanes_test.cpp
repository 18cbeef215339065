// A folder's upload batch with several files in flight over FTP and FTPS: every server we run
// carries a generated folder over its lanes with every byte on its disk; a server that takes
// fewer connections from one address gets fewer lanes and the batch succeeds; the setting 1
// keeps one connection; the speed limit is the batch's; Stop ends every lane; a server killed
// under several files comes back and the batch resumes them; a resume rule over several lanes;
// FTPS data connections never make a full handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "ftp_servers.hpp"
#include "helpers.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/upload_lanes.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ftp_servers::FtpServer;
using ftp_servers::Options;
using ftp_servers::ServerKind;

namespace upload_lanes_test {


Json upload_args(const FtpServer& s, const std::string& local, int lanes, double mbps = 0,
                 const std::string& action = "overwrite") {
  Json a{{"localPath", local},         {"remoteTarget", s.remote_base},     {"isDirectory", true},
         {"conflictAction", action},   {"host", "127.0.0.1"},               {"port", s.port},
         {"username", servers::kUser}, {"password", servers::kPassword},    {"tlsMode", s.mode()},
         {"speedLimitMbps", mbps}};
  if (lanes > 0) a["simultaneousTransfers"] = lanes;
  return a;
}


// This process's established connections to the server's control port (other programs on the
// machine may reach a port a server of theirs had before).
size_t control_connections(uint16_t port) {
  std::set<std::string> own;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
  }
  // by inode: a read of the table while sockets come and go may list one twice
  std::set<std::string> seen;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (state == "01" && std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == port && own.count(inode))
      seen.insert(inode);
  }
  return seen.size();
}

// The most control connections seen while `run` ran.
struct PeakWatch {
  explicit PeakWatch(uint16_t port) : port_(port), thread_([this] {
    while (!done_) {
      peak_ = std::max(peak_.load(), control_connections(port_));
      std::this_thread::sleep_for(2ms);
    }
  }) {}
  ~PeakWatch() { stop(); }
  size_t stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  uint16_t port_;
  std::atomic<bool> done_{false};
  std::atomic<size_t> peak_{0};
  std::thread thread_;
};

// Every file whole on the server's disk and reported done once, with its size.
void expect_delivered(InProcessCore& core, const FtpServer& srv, const std::string& folder,
                      const std::map<std::string, std::string>& files) {
  for (const auto& [rel, data] : files)
    EXPECT_EQ(sha256_of_file(srv.on_disk(folder + "/" + rel)), sha256(data)) << rel;
  std::map<std::string, int> done;
  for (const auto& e : core.events("upload-file-done")) {
    std::string rel = e["relative_path"].get<std::string>();
    ++done[rel];
    auto it = files.find(rel);
    if (it != files.end()) {
      EXPECT_EQ(e["size"].get<uint64_t>(), it->second.size()) << rel;
    }
  }
  for (const auto& [rel, data] : files) EXPECT_EQ(done[rel], 1) << rel;
  EXPECT_EQ(done.size(), files.size());
}

struct Row {
  const char* name;
  Options opts;
};
const Row kServers[] = {
    {"vsftpd plain", {.kind = ServerKind::Vsftpd}},
    {"vsftpd FTPS session reuse required", {.kind = ServerKind::Vsftpd, .tls = true, .session_reuse_required = true}},
    {"vsftpd FTPS TLS 1.3 only",
     {.kind = ServerKind::Vsftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true}},
    {"proftpd plain", {.kind = ServerKind::Proftpd}},
    {"proftpd FTPS session reuse required", {.kind = ServerKind::Proftpd, .tls = true, .session_reuse_required = true}},
    {"pure-ftpd TLS required", {.kind = ServerKind::Pureftpd, .tls = true}},
    {"pyftpdlib plain", {.kind = ServerKind::Pyftpdlib}},
    // pyftpdlib's FTPS resets every data connection libcurl 7.88 opens (see the server matrix)
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }


class LaneServers : public ::testing::TestWithParam<Row> {};

TEST_P(LaneServers, AFolderOverFourLanesArrivesWhole) {
  FtpServer srv(GetParam().opts);
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  TempDir local;
  auto files = make_folder(local / "shoot", 7, 60, 100'000);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully") << srv.log();
  PeakWatch peak(srv.port);
  // at a limit, so that the lanes are seen together however fast the server is
  auto up = core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4, 40));
  const size_t most = peak.stop();
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core)) << srv.log();
  expect_delivered(core, srv, "shoot", files);
  // the held connection and three lanes at least, the lanes gone with the batch
  EXPECT_GE(most, 4u) << joined(log_messages(core));
  EXPECT_TRUE(wait_until([&] { return control_connections(srv.port) == 1; }, 10s));
  expect_failure_texts_clean(core);
  // the held connection still answers in step
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", srv.remote_base}}).ok);
}

INSTANTIATE_TEST_SUITE_P(Servers, LaneServers, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return test_name(info.param.name); });

// The lanes a batch gets: the setting, bounded by the files and by what the server takes from
// one address (the held connection counts); a refusal costs lanes, never the batch.
struct LaneCase {
  const char* name;
  ServerKind kind;
  int max_per_host;
  int setting;  // 0: not sent (one file at a time, as a caller that knows no setting)
  size_t files;
  size_t connections;
  bool fewer;  // the log says the server took fewer
};
const LaneCase kLaneCases[] = {
    {"setting 1 keeps one connection", ServerKind::Vsftpd, 0, 1, 12, 1, false},
    {"four", ServerKind::Proftpd, 0, 4, 12, 4, false},
    {"a caller that names none gets one", ServerKind::Proftpd, 0, 0, 12, 1, false},
    {"ten", ServerKind::Vsftpd, 0, 10, 30, 10, false},
    {"no more lanes than files", ServerKind::Vsftpd, 0, 10, 3, 3, false},
    {"vsftpd max_per_ip 2", ServerKind::Vsftpd, 2, 4, 12, 2, true},
    {"proftpd MaxClientsPerHost 2", ServerKind::Proftpd, 2, 4, 12, 2, true},
    {"proftpd MaxClientsPerHost 1", ServerKind::Proftpd, 1, 4, 12, 1, true},
    {"pure-ftpd -C 3", ServerKind::Pureftpd, 3, 4, 12, 3, true},
};
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }
class LaneCount : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneCount, TheServerAndTheSettingBoundTheLanes) {
  const auto& c = GetParam();
  FtpServer srv({.kind = c.kind, .max_per_host = c.max_per_host});
  TempDir local;
  auto files = make_folder(local / "shoot", 11, c.files, 400'000);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully") << srv.log();
  PeakWatch peak(srv.port);
  // slow enough that every lane is seen in flight
  auto up = core.call("upload_file_ftp", upload_args(srv, local / "shoot", c.setting, 40));
  const size_t most = peak.stop();
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core)) << srv.log();
  expect_delivered(core, srv, "shoot", files);
  std::vector<std::string> fewer;
  for (const auto& m : log_messages(core))
    if (m.find("simultaneous transfers asked for") != std::string::npos) fewer.push_back(m);
  if (!c.fewer) {
    EXPECT_TRUE(fewer.empty()) << joined(fewer);
    EXPECT_EQ(most, c.connections) << joined(log_messages(core));
  } else {
    // once, with the number taken, and that many in flight (the connections of refused log-ins
    // are seen for a moment as well)
    ASSERT_EQ(fewer.size(), 1u) << joined(log_messages(core));
    EXPECT_EQ(fewer[0].rfind("The server took " + std::to_string(c.connections) + " of the ", 0), 0u) << fewer[0];
    EXPECT_GE(most, c.connections);
  }
  expect_failure_texts_clean(core);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaneCount, ::testing::ValuesIn(kLaneCases),
                         [](const auto& info) { return test_name(info.param.name); });

// The limit holds for the sum of the lanes: the batch takes at least its bytes over the limit.
TEST(Lanes, TheSpeedLimitIsTheBatchs) {
  FtpServer srv({.kind = ServerKind::Vsftpd});
  TempDir local;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) files["f" + std::to_string(i) + ".raw"] = std::string(250'000, static_cast<char>('a' + i));
  for (const auto& [rel, data] : files) write_file(local / ("shoot/" + rel), data);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  const double mbps = 4;  // 500,000 bytes a second: 2 MB take at least 4 s
  const auto start = std::chrono::steady_clock::now();
  auto up = core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4, mbps));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(up.ok) << up.error;
  expect_delivered(core, srv, "shoot", files);
  EXPECT_GE(secs, 0.9 * 2'000'000 / 500'000.0);
  // the batch's progress: one figure over all lanes, rising to 100
  auto progress = core.events("upload-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back()["percentage"].get<double>(), 100.0);
}

// Stop with every lane in flight: the answer comes within 5 s, nothing this upload left is
// incomplete on the server, and the lanes' connections are gone.
TEST(Lanes, StopEndsEveryLane) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "FTPS" : "FTP");
    FtpServer srv({.kind = ServerKind::Vsftpd, .tls = tls});
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    TempDir local;
    std::map<std::string, std::string> files;
    for (int i = 0; i < 8; ++i) files["f" + std::to_string(i) + ".raw"] = std::string(3'000'000, static_cast<char>('a' + i));
    for (const auto& [rel, data] : files) write_file(local / ("shoot/" + rel), data);
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully");
    auto run = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4, 8)); });
    auto in_flight = [&] {
      size_t n = 0;
      for (const auto& [rel, data] : files) n += exists(srv.on_disk("shoot/" + rel)) && fs::file_size(srv.on_disk("shoot/" + rel)) > 0;
      return n;
    };
    ASSERT_TRUE(wait_until([&] { return in_flight() >= 4; }, 30s));
    expect_stop_leaves_only_whole_files(core, run, files, [&](const std::string& rel) { return srv.on_disk("shoot/" + rel); });
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(wait_until([&] { return control_connections(srv.port) <= 1; }, 10s));
    expect_failure_texts_clean(core);
  }
}

// A server that takes the connection of a lane but never greets it: the lane's log-in gives up
// within its bound and the batch goes on over fewer lanes; a Stop while lanes open ends within 5 s.
TEST(Lanes, ALaneLogInThatNeverAnswersCostsTheLaneNotTheBatchNorTheStop) {
  FtpServer srv({.kind = ServerKind::Vsftpd});
  TempDir local;
  auto files = make_folder(local / "shoot", 3, 8);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "to the end");
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
    srv.signal_listener(SIGSTOP);
    auto run = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4)); });
    if (stop) {
      ASSERT_TRUE(wait_until([&] { return control_connections(srv.port) >= 2; }, 20s));
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_TRUE(core.call("cancel_upload").ok);
      ASSERT_EQ(run.wait_for(scaled(5s)), std::future_status::ready);
      EXPECT_LE(std::chrono::steady_clock::now() - asked, scaled(5s));
      EXPECT_EQ(run.get().error, "Upload cancelled by user");
    } else {
      auto up = run.get();
      ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core));
      expect_delivered(core, srv, "shoot", files);
      EXPECT_TRUE(has_message(core, "The server took 1 of the 4 simultaneous transfers asked for; the batch goes on over 1"))
          << joined(log_messages(core));
    }
    srv.signal_listener(SIGCONT);
    srv.restart();  // the connections it held back are let go
  }
}

// The server dies under several files and comes back: every lane's file is finished, whole.
TEST(Lanes, AServerKilledUnderSeveralFilesComesBackAndTheyResume) {
  FtpServer srv({.kind = ServerKind::Proftpd});
  TempDir local;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 6; ++i) {
    std::string data(1'500'000, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 7 + i + k / 1001);
    files["f" + std::to_string(i) + ".raw"] = data;
  }
  for (const auto& [rel, data] : files) write_file(local / ("shoot/" + rel), data);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto run = std::async(std::launch::async, [&] { return core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4, 16)); });
  auto partial = [&] {
    size_t n = 0;
    for (const auto& [rel, data] : files)
      if (exists(srv.on_disk("shoot/" + rel))) {
        auto size = fs::file_size(srv.on_disk("shoot/" + rel));
        n += size > 100'000 && size < data.size();
      }
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return partial() >= 3; }, 30s));
  srv.kill();
  std::this_thread::sleep_for(500ms);
  srv.start();
  auto r = run.get();
  ASSERT_TRUE(r.ok) << r.error << "\n" << joined(log_messages(core));
  expect_delivered(core, srv, "shoot", files);
  size_t resumed = 0;
  for (const auto& m : log_messages(core)) resumed += m.find(": Resuming f") != std::string::npos;
  EXPECT_GE(resumed, 2u) << joined(log_messages(core));
}

// "resume" over several lanes: each partial file is resumed from its own size, each whole one
// skipped, each missing one sent.
TEST(Lanes, TheResumeRuleHoldsOnEveryLane) {
  FtpServer srv({.kind = ServerKind::Vsftpd, .tls = true});
  ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
  TempDir local;
  auto files = make_folder(local / "shoot", 23, 24, 300'000);
  std::mt19937 rng(5);
  size_t resumes = 0, skips = 0;
  for (const auto& [rel, data] : files) {
    const std::string at = srv.on_disk("shoot/" + rel);
    switch (rng() % 3) {
      case 0:
        if (data.size() < 2) break;
        fs::create_directories(fs::path(at).parent_path());
        write_file(at, data.substr(0, 1 + rng() % (data.size() - 1)));
        ++resumes;
        break;
      case 1:
        fs::create_directories(fs::path(at).parent_path());
        write_file(at, data);
        skips += !data.empty();
        break;
      default:
        break;
    }
  }
  servers::must_run({"chown", "-R", servers::kUser, srv.root});
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, srv.mode())).value, "Connected successfully");
  auto up = core.call("upload_file_ftp", upload_args(srv, local / "shoot", 4, 0, "resume"));
  ASSERT_TRUE(up.ok) << up.error << "\n" << joined(log_messages(core));
  expect_delivered(core, srv, "shoot", files);
  expect_resumes(core, resumes, skips);
}

// Every FTPS data connection resumes the control connection's TLS session: none makes a full
// handshake, on servers that demand the resumption and on ones that do not, TLS 1.2 and 1.3.
TEST(Lanes, FtpsDataConnectionsNeverMakeAFullHandshake) {
  const Options rows[] = {
      {.kind = ServerKind::Vsftpd, .tls = true},
      {.kind = ServerKind::Vsftpd, .tls = true, .tls_protocol = "TLSv1.3", .session_reuse_required = true},
      {.kind = ServerKind::Proftpd, .tls = true},
      {.kind = ServerKind::Pureftpd, .tls = true},
  };
  for (const auto& o : rows) {
    FtpServer srv(o);
    SCOPED_TRACE(srv.log());
    ::setenv("SSL_CERT_FILE", srv.ca_file().c_str(), 1);
    auto c = transfer::FtpClient::connect({"127.0.0.1", srv.port, servers::kUser, servers::kPassword,
                                           transfer::FtpSecurity::Explicit});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<transfer::FtpClient>>(c));
    auto& ftp = *std::get<std::unique_ptr<transfer::FtpClient>>(c);
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      std::string data(1000 * i, static_cast<char>('a' + i));
      size_t at = 0;
      auto st = ftp.store(srv.remote("f" + std::to_string(i)), [&](char* buf, size_t len) -> Result<size_t> {
        size_t k = std::min(len, data.size() - at);
        std::copy_n(data.data() + at, k, buf);
        at += k;
        return k;
      });
      ASSERT_TRUE(st) << st.error();
      EXPECT_EQ(read_file(srv.on_disk("f" + std::to_string(i))), data);
    }
    EXPECT_EQ(ftp.data_tls_resumed(), static_cast<uint64_t>(n));
    EXPECT_EQ(ftp.data_tls_full(), 0u);
  }
}

// The lanes' queue over generated runs: any number of jobs and lanes, lanes that hand their job
// back and close at random points, and a status that fails: no job is done twice, none is left
// while lane 0 runs, and none is taken after the failure.
TEST(LaneQueueRule, EveryJobOnceNoneLeftNoneAfterAFailure) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    const size_t jobs = rng() % 40, lanes = 1 + rng() % 6;
    const bool fails = rng() % 4 == 0;
    const size_t fail_at = jobs ? rng() % jobs : 0;
    std::deque<transfer::FileJob> q;
    for (size_t i = 0; i < jobs; ++i) {
      transfer::FileJob j;
      j.local = std::to_string(i);
      q.push_back(j);
    }
    transfer::LaneQueue queue(std::move(q));
    std::mutex m;
    std::map<std::string, int> done;
    std::atomic<bool> failed{false};
    std::atomic<size_t> taken_after_failure{0};
    auto work = [&](size_t lane, unsigned lane_seed) {
      std::mt19937 r(lane_seed);
      while (true) {
        const bool after_failure = failed;  // the failing status had been handed in before this take
        auto job = queue.take(lane, [] { return false; });
        if (!job) break;
        if (after_failure) ++taken_after_failure;
        if (lane > 0 && r() % 5 == 0) {  // cannot log in again: the job goes back, the lane closes
          queue.ended(lane, {}, std::move(job));
          return;
        }
        Status st;
        {
          std::lock_guard lock(m);
          const int n = ++done[job->local];
          EXPECT_EQ(n, 1) << "seed " << seed << " job " << job->local;
          if (fails && job->local == std::to_string(fail_at)) st = err("refused");
        }
        queue.ended(lane, st, std::nullopt);
        if (!st) failed = true;
      }
    };
    std::vector<std::thread> threads;
    for (size_t l = 1; l < lanes; ++l) threads.emplace_back(work, l, seed * 31 + static_cast<unsigned>(l));
    work(0, seed);
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken_after_failure.load(), 0u) << "seed " << seed;
    if (!fails || jobs == 0) {
      EXPECT_EQ(done.size(), jobs) << "seed " << seed;
      EXPECT_FALSE(queue.halted()) << "seed " << seed;
    } else {
      EXPECT_TRUE(queue.halted()) << "seed " << seed;
    }
  }
}

}  // namespace upload_lanes_test
