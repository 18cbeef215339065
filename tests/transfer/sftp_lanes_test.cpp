// Lanes on one SFTP connection, each used from a thread of its own as the upload batch uses
// them: a folder made ahead, the size asked, the file stored under a temporary name and renamed
// to its own, the folder listed, a file resolved, an empty folder and a stray file removed. On
// every SFTP server we start (OpenSSH, OpenSSH with one channel a connection, dropbear at
// several receive windows, proftpd's mod_sftp): many files of generated sizes land whole; a
// refused open or write fails only its file; several files, never more than the bound, are in
// flight at once; a Stop with several in flight ends every lane within 5 s; a killed server
// leaves no incomplete file under a final name. Every byte is checked by sha256 on the
// server's disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "transfer/sftp_client.hpp"
#include "transfer/ssh_session.hpp"

#include "helpers.hpp"
#include "sftp_servers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace lanes_test {

using sftp::Auth;
using sftp::Software;
using transfer::RemoteSession;
using transfer::TransferStatus;

RemoteSession::ReadFn reader_of(const std::string& data) {
  auto at = std::make_shared<size_t>(0);
  return [&data, at](char* buf, size_t len) -> Result<size_t> {
    const size_t n = std::min(len, data.size() - *at);
    std::memcpy(buf, data.data() + *at, n);
    *at += n;
    return n;
  };
}

struct Target {
  const char* name;
  Software software;
  std::string extra;
  bool one_channel = false;  // the server refuses a second channel
};

std::vector<Target> every_target() {
  std::vector<Target> t = {{"OpenSSH", Software::openssh, ""},
                           {"OpenSSH, MaxSessions 1", Software::openssh, "MaxSessions 1\n", true}};
  if (sftp::dropbear_present())
    for (const char* w : {"", "-W 8191", "-W 65539", "-W 1000000"})
      t.push_back({"dropbear", Software::dropbear, w});
  if (sftp::proftpd_present()) t.push_back({"proftpd mod_sftp", Software::proftpd, ""});
  return t;
}

// A connection with its session and up to `want` lanes; the users are the lanes and a session
// opened on the connection while they live (as the batch opens one after a failure), or the
// first session alone when the server gives no lanes (as the batch falls back).
struct Connected {
  std::unique_ptr<transfer::SshSession> ssh;
  std::unique_ptr<transfer::SftpSession> session, later;
  std::vector<std::unique_ptr<RemoteSession>> lanes;
  std::vector<RemoteSession*> users;

  ~Connected() {
    lanes.clear();
    later.reset();
    session.reset();
  }
};

std::unique_ptr<Connected> connect_to(const sftp::Server& srv, size_t want) {
  auto c = std::make_unique<Connected>();
  auto ssh = transfer::SshSession::connect({"127.0.0.1", srv.port, servers::kUser, servers::kPassword});
  EXPECT_TRUE(ssh) << ssh.error();
  if (!ssh) return nullptr;
  c->ssh = std::move(ssh).value();
  auto s = transfer::SftpSession::open(*c->ssh);
  EXPECT_TRUE(s) << s.error();
  if (!s) return nullptr;
  c->session = std::move(s).value();
  for (size_t i = 0; i < want; ++i)
    if (auto lane = c->session->open_lane()) c->lanes.push_back(std::move(lane));
  for (auto& l : c->lanes) c->users.push_back(l.get());
  if (c->users.empty()) {
    c->users.push_back(c->session.get());
  } else if (auto later = transfer::SftpSession::open(*c->ssh)) {
    c->later = std::move(later).value();
    c->users.push_back(c->later.get());
  }
  return c;
}

// What one file is to meet: stored whole, refused at its open, or refused in its writes.
enum class Fate { whole, open_refused, write_refused };
struct Item {
  std::string remote;  // its final path
  std::string data;
  Fate fate = Fate::whole;
};

// Stores one lane's series as the batch does; answers one line per file that did not go as
// its fate says.
std::vector<std::string> store_series(RemoteSession& s, const std::string& folder, const std::vector<Item>& items) {
  std::vector<std::string> wrong;
  if (auto st = s.make_folder(folder); !st) wrong.push_back("make_folder " + folder + ": " + st.error());
  for (const auto& it : items) {
    if (it.fate == Fate::whole && s.size(it.remote)) wrong.push_back(it.remote + " stood before");
    const std::string part = it.fate == Fate::write_refused ? it.remote : it.remote + ".part";
    const TransferStatus failed = s.store(part, 0, reader_of(it.data));
    if (it.fate != Fate::whole) {
      const auto step = it.fate == Fate::open_refused ? transfer::TransferStep::open : transfer::TransferStep::remote;
      if (!failed || failed->step != step || failed->err.kind != ErrKind::refused)
        wrong.push_back(it.remote + ": not refused as it should be: " + (failed ? failed->err.text : "stored"));
      continue;
    }
    if (failed) {
      wrong.push_back(it.remote + ": " + failed->err.text);
      continue;
    }
    if (auto st = s.rename(part, it.remote); !st) wrong.push_back(it.remote + " rename: " + st.error());
    if (s.size(it.remote) != it.data.size()) wrong.push_back(it.remote + ": wrong size after the rename");
  }
  // The folder's listing holds what landed, each at its size; a file resolves to its size.
  std::map<std::string, uint64_t> meant, listed;
  for (const auto& it : items)
    if (it.fate == Fate::whole && it.remote.rfind(folder + "/", 0) == 0)
      meant[it.remote.substr(folder.size() + 1)] = it.data.size();
  if (auto l = s.list(folder)) {
    for (const auto& e : *l) listed[e.name] = e.size;
  } else {
    wrong.push_back("list " + folder + ": " + l.error());
  }
  if (listed != meant) wrong.push_back("list " + folder + ": other entries");
  if (!items.empty() && items.back().fate == Fate::whole) {
    auto r = s.resolve(items.back().remote);
    if (!r || r->is_dir || r->size != items.back().data.size() || r->real.empty())
      wrong.push_back(items.back().remote + ": resolved otherwise");
  }
  // An empty folder made ahead and removed.
  if (auto st = s.make_folder(folder + "/ahead"); !st) wrong.push_back("make_folder ahead: " + st.error());
  if (auto st = s.remove_folder(folder + "/ahead"); !st) wrong.push_back("remove_folder ahead: " + st.error());
  // A stray file, made and removed.
  const std::string stray = folder + "/stray";
  if (s.store(stray, 0, reader_of(items.empty() ? std::string() : items.front().data)))
    wrong.push_back("stray not stored");
  if (auto st = s.remove_file(stray); !st) wrong.push_back("stray not removed: " + st.error());
  if (s.size(stray)) wrong.push_back("stray still there");
  return wrong;
}

// Runs every lane's series on a thread of its own; without lanes, the session takes them in
// turn (a session is used by one thread at a time).
std::vector<std::string> run_lanes(Connected& c, const std::string& root, const std::vector<std::vector<Item>>& series) {
  std::vector<std::vector<std::string>> wrong(series.size());
  auto one = [&](size_t i) {
    wrong[i] = store_series(*c.users[i % c.users.size()], root + "/lane" + std::to_string(i), series[i]);
  };
  if (c.lanes.empty()) {
    for (size_t i = 0; i < series.size(); ++i) one(i);
  } else {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < series.size(); ++i) threads.emplace_back(one, i);
    for (auto& t : threads) t.join();
  }
  std::vector<std::string> all;
  for (auto& w : wrong) all.insert(all.end(), w.begin(), w.end());
  return all;
}

// Sizes about every window in play: one byte, a channel packet, dropbear's 24 KiB, the window
// asked, a megabyte, and random ones.
std::vector<size_t> sizes_for(const std::string& extra, uint32_t seed) {
  std::vector<size_t> sizes = {0, 1, 1'000'000};
  std::vector<size_t> edges = {32'700, 24'576};
  if (extra.rfind("-W ", 0) == 0) edges.push_back(std::stoul(extra.substr(3)));
  for (size_t e : edges)
    for (size_t n : {e - 1, e, e + 1}) sizes.push_back(n);
  std::mt19937 rng(seed);
  for (int i = 0; i < 4; ++i) sizes.push_back(std::uniform_int_distribution<size_t>(0, 400'000)(rng));
  return sizes;
}

// The folders the lanes wrote hold exactly the files meant to land, each whole.
void expect_landed(const std::string& root, const std::vector<std::vector<Item>>& series, const std::string& remote_root) {
  for (size_t i = 0; i < series.size(); ++i) {
    std::set<std::string> meant, there;
    for (const auto& it : series[i])
      if (it.fate == Fate::whole) {
        const std::string on_disk = root + it.remote.substr(remote_root.size());
        meant.insert(fs::path(on_disk).filename());
        EXPECT_EQ(sha256_of_file(on_disk), sha256(it.data)) << on_disk << " (" << it.data.size() << " bytes)";
      }
    for (const auto& e : fs::directory_iterator(root + "/lane" + std::to_string(i))) there.insert(e.path().filename());
    EXPECT_EQ(there, meant) << "lane " << i;
  }
}

class SftpLanes : public ::testing::Test {};

TEST_F(SftpLanes, ManyFilesOverFourLanesLandWholeOnEveryServer) {
  for (const auto& target : every_target()) {
    SCOPED_TRACE(std::string(target.name) + " " + target.extra);
    sftp::Server srv(target.software, Auth::password, {"ed25519"}, target.extra);
    servers::ProcessHome home(srv.known_hosts());
    auto c = connect_to(srv, 4);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lanes.size(), target.one_channel ? 0u : 4u);
    std::vector<std::vector<Item>> series(5);
    for (size_t lane = 0; lane < series.size(); ++lane) {
      const auto sizes = sizes_for(target.extra, static_cast<uint32_t>(lane + 7));
      for (size_t k = 0; k < sizes.size(); ++k)
        series[lane].push_back({srv.root + "/lane" + std::to_string(lane) + "/f" + std::to_string(k) + ".jpg",
                                bytes_for(sizes[k], static_cast<uint32_t>(lane * 100 + k)), Fate::whole});
    }
    const auto wrong = run_lanes(*c, srv.root, series);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    c.reset();
    expect_landed(srv.root, series, srv.root);
    if (target.one_channel) {
      EXPECT_NE(read_file(srv.log()).find("no more sessions"), std::string::npos) << read_file(srv.log());
    }
  }
}

// A refused open (a folder the server may not write) and a refused write (a device that is
// full) amid the other files: each fails alone, as a refusal, and its lane goes on.
TEST_F(SftpLanes, ARefusedOpenOrWriteFailsOnlyThatFile) {
  for (const auto& target : every_target()) {
    if (target.extra.find("-W 1000000") != std::string::npos || target.software == Software::proftpd) continue;
    SCOPED_TRACE(std::string(target.name) + " " + target.extra);
    sftp::Server srv(target.software, Auth::password, {"ed25519"}, target.extra);
    servers::ProcessHome home(srv.known_hosts());
    const std::string locked = srv.root + "/locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    auto c = connect_to(srv, 4);
    ASSERT_TRUE(c);
    std::vector<std::vector<Item>> series(4);
    std::mt19937 rng(83);
    for (size_t lane = 0; lane < series.size(); ++lane)
      for (size_t k = 0; k < 8; ++k) {
        const std::string base = "/lane" + std::to_string(lane) + "/f" + std::to_string(k);
        const size_t n = std::uniform_int_distribution<size_t>(0, 300'000)(rng);
        Item it{srv.root + base, bytes_for(n, static_cast<uint32_t>(lane * 31 + k)), Fate::whole};
        // Each lane meets one refusal of each kind, at places that differ from lane to lane.
        if (k == 1 + lane % 3) it = {locked + base.substr(base.rfind('/')), it.data, Fate::open_refused};
        if (k == 4 + lane % 3) it = {"/dev/full", bytes_for(1'000'000, k), Fate::write_refused};
        series[lane].push_back(std::move(it));
      }
    const auto wrong = run_lanes(*c, srv.root, series);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    c.reset();
    expect_landed(srv.root, series, srv.root);
    EXPECT_TRUE(fs::is_empty(locked));
  }
}

// Eight lanes storing at once: several files are in flight together, never more than the
// channel's bound (a file is in flight from its open's answer to its last read).
TEST_F(SftpLanes, FilesInFlightStayWithinTheirBound) {
  for (const auto& target : every_target()) {
    if (target.one_channel || target.software == Software::proftpd || !target.extra.empty()) continue;
    SCOPED_TRACE(target.name);
    sftp::Server srv(target.software, Auth::password, {"ed25519"}, target.extra);
    servers::ProcessHome home(srv.known_hosts());
    auto c = connect_to(srv, 8);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->lanes.size(), 8u);
    std::atomic<int> active{0}, most{0};
    std::vector<std::thread> threads;
    std::vector<std::string> wrong(8);
    for (size_t i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        for (size_t k = 0; k < 6; ++k) {
          const std::string data = bytes_for(300'000 + 250'000 * k, static_cast<uint32_t>(i * 10 + k));
          const std::string path = srv.root + "/f" + std::to_string(i) + "_" + std::to_string(k);
          size_t at = 0;
          bool counted = false;
          auto failed = c->lanes[i]->store(path, 0, [&](char* buf, size_t len) -> Result<size_t> {
            if (!counted) {
              counted = true;
              const int now = ++active;
              for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
              }
            }
            const size_t n = std::min(len, data.size() - at);
            std::memcpy(buf, data.data() + at, n);
            at += n;
            if (n == 0) --active;
            return n;
          });
          if (failed) wrong[i] += path + ": " + failed->err.text + "\n";
          else if (sha256_of_file(path) != sha256(data)) wrong[i] += path + ": other bytes\n";
        }
      });
    for (auto& t : threads) t.join();
    for (const auto& w : wrong) EXPECT_TRUE(w.empty()) << w;
    EXPECT_GE(most.load(), 2);
    EXPECT_LE(most.load(), static_cast<int>(transfer::SftpWriter::kFilesInFlight));
  }
}

// Big files on every lane, the server's sessions stalled (or not) mid-transfer, then a Stop:
// every lane ends within 5 s, as cancelled.
TEST_F(SftpLanes, StopWithSeveralFilesInFlightEndsEveryLaneWithinFiveSeconds) {
  for (const auto& target : every_target()) {
    if (target.one_channel || target.software == Software::proftpd) continue;
    for (bool stall : {false, true}) {
      SCOPED_TRACE(std::string(target.name) + " " + target.extra + (stall ? ", stalled" : ", flowing"));
      sftp::Server srv(target.software, Auth::password, {"ed25519"}, target.extra);
      servers::ProcessHome home(srv.known_hosts());
      auto c = connect_to(srv, 4);
      ASSERT_TRUE(c);
      ASSERT_EQ(c->lanes.size(), 4u);
      std::atomic<bool> stop{false};
      c->ssh->set_stop([&] { return stop.load(); });
      std::vector<TransferStatus> results(4);
      std::atomic<uint64_t> read_total{0};
      std::vector<std::thread> threads;
      for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
          // An endless file: only the Stop ends it, seen by the reader as the batch's sees it
          // while bytes flow, and by the channel's waits while they do not.
          const std::string chunk = bytes_for(256 << 10, static_cast<uint32_t>(i));
          results[i] = c->lanes[i]->store(srv.root + "/big" + std::to_string(i), 0, [&](char* buf, size_t len) {
            if (stop) return Result<size_t>(err(ErrKind::cancelled, "stopped"));
            const size_t n = std::min(len, chunk.size());
            std::memcpy(buf, chunk.data(), n);
            read_total += n;
            return Result<size_t>(n);
          });
        });
      ASSERT_TRUE(wait_until([&] { return read_total.load() > (32u << 20); }, 30s));
      if (stall) {
        ASSERT_GT(srv.stall_sessions(), 0u);
      }
      const auto stopped_at = std::chrono::steady_clock::now();
      stop = true;
      for (auto& t : threads) t.join();
      EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, scaled(5s));
      for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->err.kind, ErrKind::cancelled) << r->err.text;
      }
      c.reset();
    }
  }
}

// The server killed while every lane stores a series under temporary names: each lane ends
// with a failure, and every file under its final name is whole.
TEST_F(SftpLanes, AKilledServerLeavesNoIncompleteFileUnderAFinalName) {
  for (const auto& target : every_target()) {
    if (target.software == Software::proftpd) continue;
    SCOPED_TRACE(std::string(target.name) + " " + target.extra);
    sftp::Server srv(target.software, Auth::password, {"ed25519"}, target.extra);
    servers::ProcessHome home(srv.known_hosts());
    auto c = connect_to(srv, 4);
    ASSERT_TRUE(c);
    std::vector<std::vector<Item>> series(4);
    std::map<std::string, std::string> sums;  // final name on disk -> its sha256
    for (size_t lane = 0; lane < series.size(); ++lane)
      for (size_t k = 0; k < 40; ++k) {
        const std::string rel = "/lane" + std::to_string(lane) + "/f" + std::to_string(k);
        Item it{srv.root + rel, bytes_for(1'500'000 + k * 7'919, static_cast<uint32_t>(lane * 977 + k)), Fate::whole};
        sums[srv.root + rel] = sha256(it.data);
        series[lane].push_back(std::move(it));
      }
    std::vector<std::string> wrong;
    std::thread runner([&] { wrong = run_lanes(*c, srv.root, series); });
    auto landed = [&] {
      size_t n = 0;
      for (const auto& [path, sum] : sums) n += exists(path);
      return n;
    };
    EXPECT_TRUE(wait_until([&] { return landed() >= 6; }, 60s));
    srv.kill();
    runner.join();
    EXPECT_FALSE(wrong.empty());  // the lanes saw the end
    c.reset();
    size_t checked = 0;
    for (const auto& [path, sum] : sums)
      if (exists(path)) {
        ++checked;
        EXPECT_EQ(sha256_of_file(path), sum) << path;
      }
    EXPECT_GE(checked, 6u);
    EXPECT_LT(checked, sums.size());
  }
}

}  // namespace lanes_test
