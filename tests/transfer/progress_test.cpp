// The progress reader over in-memory sources: limits, speed text, events, cancel,
// supersession and live limit changes.
#include "transfer/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

using namespace lf;
using namespace lf::transfer;
using Clock = std::chrono::steady_clock;

namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(size_t size, std::string fail = {}) : size_(size), fail_(std::move(fail)) {}
  Result<size_t> read(char* buf, size_t len) override {
    ++reads;
    if (!fail_.empty()) return err(fail_);
    size_t k = std::min(len, size_ - pos_);
    std::fill(buf, buf + k, 'x');
    pos_ += k;
    return k;
  }
  int reads = 0;

 private:
  size_t size_, pos_ = 0;
  std::string fail_;
};

struct Harness {
  UploadState up = UploadState::make_default();
  FtpState ftp = FtpState::make_default();
  std::mutex m;
  std::vector<Json> events;

  ProgressSettings settings() {
    return upload_settings(up, ftp, [this](const Json& j) {
      std::lock_guard lock(m);
      events.push_back(j);
    });
  }
};

// One read that must succeed.
size_t rd(ProgressTrackingReader& r, char* buf, size_t len) {
  auto n = r.read(buf, len);
  EXPECT_TRUE(n) << n.error();
  return n ? n.value() : 0;
}

}  // namespace

TEST(Progress, LimitConversion) {
  const std::pair<double, uint64_t> cases[] = {
      {0.5, 62'500}, {8, 1'000'000}, {1, 125'000}, {0, 0}, {-3, 0}, {1e-9, 0}, {0.000008, 1},
      {std::nan(""), 0}, {1e30, std::numeric_limits<uint64_t>::max()}};
  for (auto [mbps, bps] : cases) EXPECT_EQ(limit_from_mbps(mbps), bps) << mbps;
}

TEST(Progress, SpeedText) {
  const std::pair<double, const char*> cases[] = {{1'048'576, "1024 KB/s"}, {1'048'577, "1.00 MB/s"},
                                                  {1'572'864, "1.50 MB/s"}, {524'288, "512 KB/s"},
                                                  {1'000'000, "977 KB/s"},  {0, "0 KB/s"}};
  for (auto [s, text] : cases) EXPECT_EQ(speed_text(s), text) << s;
}

TEST(Progress, SmallFileGivesTwoEventsAtHundred) {
  Harness h;
  h.ftp.last_activity->store(0);
  ProgressTrackingReader r(std::make_unique<MemorySource>(10), h.settings(), "a.jpg", 10);
  char buf[64];
  EXPECT_EQ(rd(r, buf, sizeof buf), 10u);
  EXPECT_EQ(rd(r, buf, sizeof buf), 0u);
  ASSERT_EQ(h.events.size(), 2u);
  for (const auto& e : h.events) {
    EXPECT_EQ(e["percentage"], 100.0);
    EXPECT_EQ(e["filename"], "a.jpg");
    EXPECT_TRUE(e["speed"].get<std::string>().ends_with("B/s"));
    EXPECT_EQ(std::string(e.begin().key()), "percentage");
  }
  EXPECT_GT(h.ftp.last_activity->load(), 0u);  // the report stamps activity
}

TEST(Progress, ResumedReaderCountsTheOffset) {
  Harness h;
  ProgressTrackingReader r(std::make_unique<MemorySource>(50), h.settings(), "b.raw", 200, 150);
  char buf[64];
  ASSERT_EQ(rd(r, buf, 50), 50u);
  EXPECT_EQ(r.bytes_read(), 200u);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0]["percentage"], 100.0);
}

TEST(Progress, CancelSupersessionAndSourceFailure) {
  {
    Harness h;
    auto src = std::make_unique<MemorySource>(10);
    auto* raw = src.get();
    ProgressTrackingReader r(std::move(src), h.settings(), "a", 10);
    h.up.cancel->store(true);
    h.up.session->fetch_add(1);
    char buf[8];
    auto res = r.read(buf, 8);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), "Transfer cancelled by user");  // the flag is tested first
    EXPECT_TRUE(res.is(ErrKind::cancelled));
    EXPECT_EQ(raw->reads, 0);
    EXPECT_TRUE(h.events.empty());
  }
  {
    Harness h;
    ProgressTrackingReader r(std::make_unique<MemorySource>(10), h.settings(), "a", 10);
    h.up.session->fetch_add(1);
    char buf[8];
    auto res = r.read(buf, 8);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), "Session superseded");
    EXPECT_TRUE(res.is(ErrKind::superseded));
  }
  {
    Harness h;
    ProgressTrackingReader r(std::make_unique<MemorySource>(10, "Input/output error (os error 5)"), h.settings(),
                             "a", 10);
    char buf[8];
    auto res = r.read(buf, 8);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), "Input/output error (os error 5)");
    EXPECT_TRUE(h.events.empty());
  }
}

TEST(Progress, UnknownSizeReportsHundredOnTheClockOnly) {
  Harness h;
  ProgressTrackingReader r(std::make_unique<MemorySource>(1 << 20), h.settings(), "c", 0);
  char buf[1024];
  auto until = Clock::now() + std::chrono::milliseconds(350);
  while (Clock::now() < until) ASSERT_TRUE(r.read(buf, 1));
  ASSERT_FALSE(h.events.empty());
  EXPECT_LE(h.events.size(), 4u);  // one per 100 ms at most
  for (const auto& e : h.events) EXPECT_EQ(e["percentage"], 100.0);
}

TEST(Progress, ThrottleHoldsTheAverageToTheLimit) {
  Harness h;
  h.up.upload_limit->store(1'000'000);
  ProgressTrackingReader r(std::make_unique<MemorySource>(500'000), h.settings(), "d", 500'000);
  std::vector<char> buf(50'000);
  auto start = Clock::now();
  while (rd(r, buf.data(), buf.size()) > 0) {
  }
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(495));
}

TEST(Progress, LiveLimitChangeOpensANewWindow) {
  Harness h;
  h.up.upload_limit->store(1000);  // 1,000 bytes per second
  ProgressTrackingReader r(std::make_unique<MemorySource>(10'000'000), h.settings(), "e", 10'000'000);
  std::vector<char> buf(1'000'000);
  ASSERT_EQ(rd(r, buf.data(), 100), 100u);  // about 0.1 s at the old limit
  // Lifted while running: a megabyte at the old limit would take 1,000 s.
  h.up.upload_limit->store(0);
  ASSERT_EQ(rd(r, buf.data(), buf.size()), buf.size());
  // Set again: the megabyte before the change no longer counts against the new limit.
  h.up.upload_limit->store(1'000'000);
  auto start = Clock::now();
  ASSERT_EQ(rd(r, buf.data(), 100'000), 100'000u);
  auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(95));
  EXPECT_LT(took, std::chrono::milliseconds(900));
}

TEST(Progress, LocalFileSourceReadsFromTheOffset) {
  test::TempDir dir;
  test::write_file(dir / "f.bin", "0123456789");
  auto src = open_local_source(dir / "f.bin", 4, 3);
  ASSERT_TRUE(src);
  std::string got;
  char buf[2];
  while (true) {
    auto n = (*src)->read(buf, sizeof buf);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "456789");
  auto missing = open_local_source(dir / "nope", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Progress, ASliceLastsAtMostATenthOfASecondAtTheLimit) {
  struct Case {
    uint64_t limit;
    size_t asked, handed;
  };
  for (auto c : {Case{25'000, 256 << 10, 2'500}, Case{5, 256 << 10, 1}, Case{100'000'000, 256 << 10, 256 << 10},
                 Case{0, 256 << 10, 256 << 10}}) {
    SCOPED_TRACE(c.limit);
    Harness h;
    h.up.upload_limit->store(c.limit);
    ProgressTrackingReader r(std::make_unique<MemorySource>(1 << 20), h.settings(), "s", 1 << 20);
    std::vector<char> buf(c.asked);
    EXPECT_EQ(rd(r, buf.data(), buf.size()), c.handed);
  }
  // A cancel ends the wait for the limit at once; the next read reports it.
  Harness h;
  h.up.upload_limit->store(1);
  ProgressTrackingReader r(std::make_unique<MemorySource>(10), h.settings(), "s", 10);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.up.cancel->store(true);
  });
  char buf[8];
  auto start = Clock::now();
  EXPECT_EQ(rd(r, buf, 8), 1u);  // a second's share at one byte a second
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  canceller.join();
  EXPECT_TRUE(r.read(buf, 8).is(ErrKind::cancelled));
}

TEST(Progress, PercentageStaysWithinHundredWhenMoreArrivesThanAnnounced) {
  struct Case {
    uint64_t total, start, bytes;
    double last;
  };
  const Case cases[] = {
      {4, 0, 1 << 20, 100.0},        // a server announcing 4 bytes that sends 1 MiB
      {1000, 0, 500, 50.0},          // the ordinary case is unchanged
      {100, 500, 10, 100.0},         // a resume offset already past the size
      {10, 0, 10, 100.0},
      {0, 0, 5000, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.start) + "/" + std::to_string(c.bytes));
    Harness h;
    ProgressTrackingReader r(std::make_unique<MemorySource>(c.bytes), h.settings(), "f", c.total, c.start);
    std::vector<char> buf(1024);
    while (rd(r, buf.data(), buf.size()) > 0) {
    }
    // One more report on the clock gives the figure at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    r.after_read(0);
    std::lock_guard lock(h.m);
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events.back()["percentage"].get<double>(), c.last);
    for (const auto& e : h.events) {
      EXPECT_GE(e["percentage"].get<double>(), 0.0);
      EXPECT_LE(e["percentage"].get<double>(), 100.0);
    }
    // Past the announced size the reads (1,024 of them for 1 MiB) are reported on the clock only.
    EXPECT_LE(h.events.size(), 12u);
  }
}
