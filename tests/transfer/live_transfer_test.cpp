// A real FTP transfer through the progress reader on the held connection, steered by the
// commands while it runs: busy listing, waiting rename, live limit, cancel, supersession.
// And the idle watchdog with a shortened limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "helpers.hpp"
#include "servers.hpp"
#include "transfer/connection.hpp"
#include "transfer/progress.hpp"

using namespace lf;
using namespace lf::test;
using namespace lf::transfer;
using namespace std::chrono_literals;

namespace {

class LiveTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ca = std::make_unique<servers::TestCa>(pki.path());
    ftp = std::make_unique<servers::FtpServers>(ca->issue("good", "127.0.0.1", "IP:127.0.0.1"));
    ASSERT_EQ(core.call("connect_ftp", connect_args(ftp->plain_port, "plain")).value, "Connected successfully");
    st = core.app().state().get<FtpState>();
    up = core.app().state().get<UploadState>();
    auto w = take_connection(*st);
    ASSERT_TRUE(w);
    wrapper = *w;
    big = local / "big.bin";
    std::string data(2'000'000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    write_file(big, data);
  }

  // Uploads `big` on the held connection, as an upload batch would, on a thread of its own.
  std::future<Status> start_upload(const std::string& remote) {
    up->cancel->store(false);
    auto settings = upload_settings(*up, *st, upload_progress_emitter(core.app()));
    return std::async(std::launch::async, [this, remote, settings] {
      std::lock_guard lock(wrapper->mutex);
      auto src = open_local_source(big, 0);
      if (!src) return Status(err(src.error()));
      ProgressTrackingReader reader(std::move(src).value(), settings, "big.bin", 2'000'000);
      // Small reads, so that a low limit still reports early.
      return wrapper->conn.ftp->store(remote, [&](char* b, size_t n) { return reader.read(b, std::min<size_t>(n, 1000)); });
    });
  }

  void wait_for_progress(size_t at_least) {
    wait_until([&] { return core.event_count("upload-progress") >= at_least; }, 5s);
    ASSERT_GE(core.event_count("upload-progress"), at_least);
  }

  TempDir pki, local;
  std::unique_ptr<servers::TestCa> ca;
  std::unique_ptr<servers::FtpServers> ftp;
  InProcessCore core;
  std::shared_ptr<FtpState> st;
  std::shared_ptr<UploadState> up;
  std::shared_ptr<ConnectionWrapper> wrapper;
  std::string big;
};

}  // namespace

TEST_F(LiveTransfer, CommandsReachARunningUpload) {
  write_file(ftp->root + "/x.txt", "x");
  servers::must_run({"chown", servers::kUser, ftp->root + "/x.txt"});
  // 2 MB at 2,000 bytes a second would take over 16 minutes.
  ASSERT_TRUE(core.call("update_live_speed_limit", {{"limitType", "upload"}, {"speedLimitMbps", 0.016}}).ok);
  EXPECT_EQ(up->upload_limit->load(), 2000u);
  auto upload = start_upload("/big.bin");
  wait_for_progress(1);

  auto listed = core.call("list_ftp_files", {{"path", "/"}});
  EXPECT_FALSE(listed.ok);
  EXPECT_EQ(listed.error, "FTP connection is currently busy with a transfer.");
  auto rename = std::async(std::launch::async, [&] {
    return core.call("ftp_rename", {{"oldPath", "/x.txt"}, {"newPath", "/y.txt"}});
  });
  EXPECT_EQ(rename.wait_for(300ms), std::future_status::timeout);  // waits for the upload

  // Case matters: this changes nothing.
  ASSERT_TRUE(core.call("update_live_speed_limit", {{"limitType", "Upload"}, {"speedLimitMbps", 0}}).ok);
  EXPECT_EQ(up->upload_limit->load(), 2000u);
  ASSERT_TRUE(core.call("update_live_speed_limit", {{"limitType", "upload"}, {"speedLimitMbps", -3}}).ok);
  EXPECT_EQ(up->upload_limit->load(), 0u);
  auto status = upload.get();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(read_file(ftp->root + "/big.bin"), read_file(big));
  auto renamed = rename.get();
  EXPECT_EQ(renamed.value, "Renamed /x.txt to /y.txt");
  auto events = core.events("upload-progress");
  EXPECT_EQ(events.back()["percentage"], 100.0);
  EXPECT_EQ(events.back()["filename"], "big.bin");
  // The listing works again once the transfer let go.
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", "/"}}).ok);
}

TEST_F(LiveTransfer, CancelAndSupersessionStopAtTheNextRead) {
  up->upload_limit->store(2000);
  auto first = start_upload("/one.bin");
  wait_for_progress(1);
  ASSERT_TRUE(core.call("cancel_upload").ok);
  EXPECT_TRUE(up->cancel->load());
  auto s1 = first.get();
  ASSERT_FALSE(s1);
  EXPECT_EQ(s1.error(), "Transfer cancelled by user");

  size_t before = core.event_count("upload-progress");
  auto second = start_upload("/two.bin");  // clears the flag, keeps the generation
  wait_for_progress(before + 1);
  up->session->fetch_add(1);  // what a newer download does
  auto s2 = second.get();
  ASSERT_FALSE(s2);
  EXPECT_EQ(s2.error(), "Session superseded");
  // The connection stays usable for the next operation.
  up->upload_limit->store(0);
  EXPECT_TRUE(core.call("list_ftp_files", {{"path", "/"}}).ok);
}

TEST_F(LiveTransfer, DownloadThroughTheReader) {
  write_file(ftp->root + "/get.bin", read_file(big));
  up->download_limit->store(0);
  auto settings = download_settings(*up, *st, upload_progress_emitter(core.app()));
  std::string got;
  Status status;
  {
    std::lock_guard lock(wrapper->mutex);
    ProgressTrackingReader reader(nullptr, settings, "get.bin", 2'000'000);
    status = wrapper->conn.ftp->retrieve("/get.bin", [&](const char* d, size_t n) -> Status {
      if (auto s = reader.before_read(); !s) return s;
      got.append(d, n);
      reader.after_read(n);
      return {};
    });
  }
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(got, read_file(big));
  EXPECT_EQ(core.events("upload-progress").back()["percentage"], 100.0);
  EXPECT_EQ(wrapper->conn.ftp->connections_opened(), 1u) << read_file(ftp->log());  // the control connection was kept
}

TEST(IdleWatchdog, DropsOnceAfterTheLimitAndKeepAliveHolds) {
  TempDir pki;
  servers::TestCa ca(pki.path());
  servers::FtpServers ftp(ca.issue("good", "127.0.0.1", "IP:127.0.0.1"));
  ::setenv("LUMENFOLD_FTP_IDLE_SECS", "2", 1);
  InProcessCore core;
  // Two connects start two watchdogs; only one of them can find the connection to drop.
  ASSERT_EQ(core.call("connect_ftp", connect_args(ftp.plain_port, "plain")).value, "Connected successfully");
  ASSERT_EQ(core.call("connect_ftp", connect_args(ftp.plain_port, "plain")).value, "Connected successfully");
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(core.call("keep_alive").ok);
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(core.call("is_connected").value, true);
  EXPECT_EQ(core.event_count("logged-out"), 0u);
  wait_until([&] { return core.event_count("logged-out") > 0; }, 8s, 100ms);
  ASSERT_EQ(core.event_count("logged-out"), 1u);
  EXPECT_EQ(core.events("logged-out")[0], nullptr);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(core.event_count("logged-out"), 1u);
  EXPECT_EQ(core.call("is_connected").value, false);
  EXPECT_EQ(core.call("list_ftp_files", {{"path", "/"}}).error, "Not connected");
  ::unsetenv("LUMENFOLD_FTP_IDLE_SECS");
}

TEST_F(LiveTransfer, DisconnectWaitsAndReconnectLeavesTheTransferAlone) {
  up->upload_limit->store(2000);
  auto upload = start_upload("/one.bin");
  wait_for_progress(1);
  // A new connect fills the slot; the upload goes on over the old connection.
  EXPECT_EQ(core.call("connect_ftp", connect_args(ftp->plain_port, "plain")).value, "Connected successfully");
  auto now_held = take_connection(*st);
  ASSERT_TRUE(now_held);
  EXPECT_NE(now_held->get(), wrapper.get());
  up->upload_limit->store(0);
  ASSERT_TRUE(upload.get());
  EXPECT_EQ(read_file(ftp->root + "/one.bin"), read_file(big));

  // Disconnect waits for a running transfer on the held connection; others are refused at once.
  wrapper = *now_held;
  up->upload_limit->store(2000);
  auto second = start_upload("/two.bin");
  wait_for_progress(core.event_count("upload-progress") + 1);
  auto disconnect = std::async(std::launch::async, [&] { return core.call("disconnect_ftp"); });
  EXPECT_EQ(disconnect.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(core.call("list_ftp_files", {{"path", "/"}}).error, "Not connected");
  EXPECT_EQ(core.call("is_connected").value, false);
  size_t quits = count_of(read_file(ftp->log()), "\"QUIT\"");
  up->upload_limit->store(0);
  ASSERT_TRUE(second.get());
  EXPECT_TRUE(disconnect.get().ok);
  EXPECT_EQ(count_of(read_file(ftp->log()), "\"QUIT\""), quits + 1);  // only the disconnected one said QUIT
}
