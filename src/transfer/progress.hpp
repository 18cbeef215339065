// The reader every transfer moves its bytes through: it stops on cancel or supersession,
// holds the rate to the live speed limit, reports `upload-progress` about ten times a
// second (and at the end of the file) and stamps the connection's activity.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "transfer/state.hpp"

namespace lf {
class App;
}

namespace lf::transfer {

inline constexpr const char* kCancelledText = "Transfer cancelled by user";
inline constexpr const char* kSupersededText = "Session superseded";

// Megabits per second to bytes per second: × 125,000, truncated; 0, negative or NaN is no
// limit; too large saturates.
uint64_t limit_from_mbps(double mbps);

// "1.50 MB/s" above 1,048,576 bytes per second, else "512 KB/s".
std::string speed_text(double bytes_per_second);

// The payload of `upload-progress`.
Json progress_payload(double percentage, const std::string& speed, const std::string& filename);

// A source of bytes: answers how many were placed in the buffer (0 = end) or the source's
// own error text.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<size_t> read(char* buf, size_t len) = 0;
};

// A local file read through a buffer of `buffer_size` bytes, starting at `offset`.
Result<std::unique_ptr<ByteSource>> open_local_source(const std::string& path, uint64_t offset,
                                                      size_t buffer_size = 4 << 20);

using ProgressEmit = std::function<void(const Json& payload)>;

// Sends each payload as the application event `upload-progress`.
ProgressEmit upload_progress_emitter(App& app);

// The sums of one batch carried over several sessions at once. Invariant: the bytes of every
// reader sharing it together keep to the one speed limit (a window over all of them), and the
// progress they report is the batch's: its bytes done of its whole, its speed since it began.
class BatchMeter {
 public:
  explicit BatchMeter(uint64_t total_bytes);
  // Counts `n` bytes moved and waits as long as the shared window needs at `limit` (0: no
  // limit), in short steps that end as soon as `go_on` answers false.
  void moved(uint64_t n, uint64_t limit, const std::function<bool()>& go_on);
  // Bytes of the batch done without moving (a skipped file, a resume's offset), or no longer
  // done (a failed attempt's), as a signed count.
  void account(int64_t n);
  double percentage() const;
  double bytes_per_second() const;
  // Whether a report is due: about ten a second for the whole batch, however many readers.
  bool report_due();

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex mutex_;
  const uint64_t total_;
  int64_t done_ = 0;
  uint64_t moved_ = 0;
  uint64_t limit_ = 0, window_bytes_ = 0;
  Clock::time_point started_, window_start_, last_report_;
};

// What the command starting a transfer hands each reader.
struct ProgressSettings {
  ProgressEmit emit;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<std::atomic<uint64_t>> session;
  uint64_t session_at_start = 0;
  std::shared_ptr<std::atomic<uint64_t>> limit;  // upload_limit or download_limit
  uint64_t initial_limit = 0;
  std::shared_ptr<std::atomic<uint64_t>> last_activity;
  // Set while a batch carries several files at once: the limit and the progress are its sums.
  std::shared_ptr<BatchMeter> meter;
};

// Settings for an upload or a download under the shared states; the run generation is the
// current value of `session`.
ProgressSettings upload_settings(const UploadState& up, const FtpState& ftp, ProgressEmit emit);
ProgressSettings download_settings(const UploadState& up, const FtpState& ftp, ProgressEmit emit);

// The user's cancel or a newer transfer, as the error a transfer stops with; fine otherwise.
Status stop_status(const ProgressSettings& s);

class ProgressTrackingReader {
 public:
  // `inner` may be null for a push-style copy that calls before_read/after_read itself.
  ProgressTrackingReader(std::unique_ptr<ByteSource> inner, ProgressSettings settings, std::string filename,
                         uint64_t total_size, uint64_t start_position = 0);

  Result<size_t> read(char* buf, size_t len);

  // The two halves of `read` around the inner source, for copies whose bytes are pushed
  // (a RETR through the FTP client's write callback).
  Status before_read();
  void after_read(size_t n);

  uint64_t bytes_read() const { return bytes_read_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kLongestSlice = std::chrono::milliseconds(100);
  static constexpr auto kSleepStep = std::chrono::milliseconds(20);
  void report(Clock::time_point now, bool at_end = false);

  std::unique_ptr<ByteSource> inner_;
  ProgressSettings s_;
  std::string filename_;
  uint64_t total_size_;
  uint64_t bytes_read_;
  uint64_t last_limit_;
  uint64_t current_limit_ = 0;  // the value read by the current read's first half
  uint64_t window_bytes_ = 0;
  Clock::time_point window_start_, last_emit_, started_;
};

}  // namespace lf::transfer
