#include "transfer/progress.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "context/app.hpp"
#include "common/os_error.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer {

uint64_t limit_from_mbps(double mbps) {
  if (!(mbps > 0)) return 0;
  double bps = mbps * 1'000'000.0 * 0.125;
  if (bps >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bps);
}

std::string speed_text(double s) {
  char buf[64];
  if (s > 1'048'576.0) std::snprintf(buf, sizeof buf, "%.2f MB/s", s / 1'048'576.0);
  else std::snprintf(buf, sizeof buf, "%.0f KB/s", s / 1024.0);
  return buf;
}

Json progress_payload(double percentage, const std::string& speed, const std::string& filename) {
  Json j = Json::object();
  j["percentage"] = percentage;
  j["speed"] = speed;
  j["filename"] = filename;
  return j;
}

namespace {

class LocalFileSource : public ByteSource {
 public:
  LocalFileSource(int fd, size_t buffer_size) : fd_(fd), buffer_size_(buffer_size) {}
  ~LocalFileSource() override { ::close(fd_); }

  Result<size_t> read(char* out, size_t len) override {
    if (pos_ == end_) {
      // A caller asking for a large slice gets the file's bytes without a copy through the
      // buffer; the buffer (made on first need) serves small reads.
      bool direct = len >= std::min<size_t>(buffer_size_, kDirectRead);
      if (!direct && buf_.empty()) buf_.resize(buffer_size_);
      char* dst = direct ? out : buf_.data();
      size_t want = direct ? len : buf_.size();
      ssize_t n;
      do n = ::read(fd_, dst, want);
      while (n < 0 && errno == EINTR);
      if (n < 0) return err(last_os_error());
      if (direct) return static_cast<size_t>(n);
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      if (n == 0) return size_t{0};
    }
    size_t k = std::min(len, end_ - pos_);
    std::copy(buf_.data() + pos_, buf_.data() + pos_ + k, out);
    pos_ += k;
    return k;
  }

 private:
  static constexpr size_t kDirectRead = 64 << 10;
  int fd_;
  size_t buffer_size_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
};

ProgressSettings settings_for(const UploadState& up, const FtpState& ftp, ProgressEmit emit,
                              const std::shared_ptr<std::atomic<uint64_t>>& limit) {
  ProgressSettings s;
  s.emit = std::move(emit);
  s.cancel = up.cancel;
  s.session = up.session;
  s.session_at_start = up.session->load();
  s.limit = limit;
  s.initial_limit = limit->load();
  s.last_activity = ftp.last_activity;
  return s;
}

}  // namespace

Result<std::unique_ptr<ByteSource>> open_local_source(const std::string& path, uint64_t offset,
                                                      size_t buffer_size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(last_os_error());
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    std::string e = last_os_error();
    ::close(fd);
    return err(e);
  }
  return std::unique_ptr<ByteSource>(std::make_unique<LocalFileSource>(fd, buffer_size));
}

ProgressEmit upload_progress_emitter(App& app) {
  return [&app](const Json& payload) { app.emit("upload-progress", payload); };
}

ProgressSettings upload_settings(const UploadState& up, const FtpState& ftp, ProgressEmit emit) {
  return settings_for(up, ftp, std::move(emit), up.upload_limit);
}

ProgressSettings download_settings(const UploadState& up, const FtpState& ftp, ProgressEmit emit) {
  return settings_for(up, ftp, std::move(emit), up.download_limit);
}

ProgressTrackingReader::ProgressTrackingReader(std::unique_ptr<ByteSource> inner, ProgressSettings settings,
                                               std::string filename, uint64_t total_size,
                                               uint64_t start_position)
    : inner_(std::move(inner)),
      s_(std::move(settings)),
      filename_(std::move(filename)),
      total_size_(total_size),
      bytes_read_(start_position),
      last_limit_(s_.initial_limit) {
  window_start_ = last_emit_ = started_ = Clock::now();
}

Result<size_t> ProgressTrackingReader::read(char* buf, size_t len) {
  if (auto st = before_read(); !st) return st.err();
  // One slice never takes longer than kLongestSlice at the limit, so that cancel and a new
  // limit act soon after they are set.
  if (current_limit_ != 0) {
    uint64_t most = std::max<uint64_t>(1, current_limit_ / (1000 / kLongestSlice.count()));
    if (most < len) len = static_cast<size_t>(most);
  }
  auto n = inner_->read(buf, len);
  if (!n) return n;
  after_read(*n);
  return n;
}

Status stop_status(const ProgressSettings& s) {
  if (s.cancel->load()) return err(ErrKind::cancelled, kCancelledText);
  if (s.session->load() != s.session_at_start) return err(ErrKind::superseded, kSupersededText);
  return {};
}

BatchMeter::BatchMeter(uint64_t total_bytes) : total_(total_bytes) { started_ = window_start_ = Clock::now(); }

void BatchMeter::moved(uint64_t n, uint64_t limit, const std::function<bool()>& go_on) {
  std::unique_lock lock(mutex_);
  moved_ += n;
  done_ += static_cast<int64_t>(n);
  if (limit != limit_) {
    // A new limit opens a new window for every reader at once.
    limit_ = limit;
    window_bytes_ = 0;
    window_start_ = Clock::now();
  }
  window_bytes_ += n;
  if (limit == 0) return;
  const auto until = window_start_ + std::chrono::nanoseconds(static_cast<int64_t>(
                                         static_cast<double>(window_bytes_) / static_cast<double>(limit) * 1e9));
  lock.unlock();
  for (auto now = Clock::now(); now < until && go_on(); now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
}

void BatchMeter::account(int64_t n) {
  std::lock_guard lock(mutex_);
  done_ += n;
}

double BatchMeter::percentage() const {
  std::lock_guard lock(mutex_);
  if (total_ == 0) return 100.0;
  return std::clamp(static_cast<double>(std::max<int64_t>(done_, 0)) / static_cast<double>(total_) * 100.0, 0.0, 100.0);
}

bool BatchMeter::report_due() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (now - last_report_ < std::chrono::milliseconds(100)) return false;
  last_report_ = now;
  return true;
}

double BatchMeter::bytes_per_second() const {
  std::lock_guard lock(mutex_);
  const double secs = std::chrono::duration<double>(Clock::now() - started_).count();
  return secs > 0 ? static_cast<double>(moved_) / secs : 0.0;
}

Status ProgressTrackingReader::before_read() {
  if (auto st = stop_status(s_); !st) return st;
  current_limit_ = s_.limit->load();
  if (current_limit_ != last_limit_) {
    // A new limit opens a new window: the bytes before it no longer count.
    last_limit_ = current_limit_;
    window_bytes_ = 0;
    window_start_ = Clock::now();
  }
  return {};
}

void ProgressTrackingReader::after_read(size_t n) {
  bytes_read_ += n;
  window_bytes_ += n;
  if (s_.meter) {
    s_.meter->moved(n, current_limit_, [this] {
      return !s_.cancel->load() && s_.session->load() == s_.session_at_start && s_.limit->load() == current_limit_;
    });
  } else if (current_limit_ != 0) {
    auto target = std::chrono::nanoseconds(static_cast<int64_t>(
        static_cast<double>(window_bytes_) / static_cast<double>(current_limit_) * 1e9));
    // In short steps: a cancel, a newer run or a new limit ends the wait early.
    while (true) {
      auto elapsed = Clock::now() - window_start_;
      if (target <= elapsed || s_.cancel->load() || s_.session->load() != s_.session_at_start ||
          s_.limit->load() != current_limit_)
        break;
      std::this_thread::sleep_for(std::min<Clock::duration>(target - elapsed, kSleepStep));
    }
  }
  auto now = Clock::now();
  // The end of the announced size is reported, but the reads past it (a server sending more
  // than it announced) only on the clock, or they would flood the page with events.
  const bool reached_end =
      total_size_ != 0 && bytes_read_ >= total_size_ && (bytes_read_ == total_size_ || bytes_read_ - n < total_size_);
  if (now - last_emit_ >= std::chrono::milliseconds(100) || reached_end) report(now, reached_end);
}

void ProgressTrackingReader::report(Clock::time_point now, bool at_end) {
  s_.last_activity->store(now_epoch_secs());
  if (s_.meter) {
    last_emit_ = now;
    if (!s_.meter->report_due() && !at_end) return;
    try {
      Json p = progress_payload(s_.meter->percentage(), speed_text(s_.meter->bytes_per_second()), filename_);
      p["batch"] = true;  // the page shows the figure as it is, not as one file's
      if (s_.emit) s_.emit(p);
    } catch (...) {
      // A lost event never fails the transfer.
    }
    return;
  }
  double secs = std::chrono::duration<double>(now - started_).count();
  double speed = secs > 0 ? static_cast<double>(bytes_read_) / secs : 0.0;
  // A server may send more than the size it announced (or the file grew): past that size the
  // bytes received are the whole, so the figure stays within 0-100.
  const uint64_t whole = std::max(total_size_, bytes_read_);
  double pct = 100.0;
  if (total_size_ != 0)
    pct = std::clamp(static_cast<double>(bytes_read_) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
  try {
    if (s_.emit) s_.emit(progress_payload(pct, speed_text(speed), filename_));
  } catch (...) {
    // A lost event never fails the transfer.
  }
  last_emit_ = now;
}

}  // namespace lf::transfer
