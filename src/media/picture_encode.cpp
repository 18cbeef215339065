#include "media/picture_encode.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "media/jpeg_failure.hpp"
#include "media/preview.hpp"

namespace lf::media {
namespace {

using namespace jpeg_failure;

constexpr size_t kChunk = 1u << 16;

struct StringDest {
  jpeg_destination_mgr pub;
  std::string* out;
  std::vector<JOCTET> buf;
};

void dst_init(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->pub.next_output_byte = d->buf.data();
  d->pub.free_in_buffer = d->buf.size();
}
boolean dst_empty(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->out->append(reinterpret_cast<const char*>(d->buf.data()), d->buf.size());
  d->pub.next_output_byte = d->buf.data();
  d->pub.free_in_buffer = d->buf.size();
  return TRUE;
}
void dst_term(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->out->append(reinterpret_cast<const char*>(d->buf.data()), d->buf.size() - d->pub.free_in_buffer);
}

// The triangle filter from `in` samples to `out`: for each output sample a run of inputs
// (edges repeated) and their weights. Shrinking widens the triangle to the scale, so every
// input counts; enlarging interpolates between neighbours.
struct Taps {
  std::vector<int> first, count;
  std::vector<float> weight;  // count[i] weights per output, in order
  std::vector<size_t> at;     // where output i's weights start
  int widest = 1;
};

Taps triangle(int in, int out) {
  Taps t;
  const double f = double(out) / in, r = f < 1 ? 1 / f : 1;
  std::vector<double> w;
  for (int o = 0; o < out; ++o) {
    const double c = (o + 0.5) / f - 0.5;
    const int lo = static_cast<int>(std::ceil(c - r)), hi = static_cast<int>(std::floor(c + r));
    const int a = std::clamp(lo, 0, in - 1), b = std::clamp(hi, 0, in - 1);
    w.assign(static_cast<size_t>(b - a + 1), 0.0);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = 1 - std::abs(j - c) / r;
      if (v <= 0) continue;
      w[static_cast<size_t>(std::clamp(j, 0, in - 1) - a)] += v;
      sum += v;
    }
    if (sum <= 0) {  // cannot happen with r >= 1; keeps the nearest sample if it ever did
      std::fill(w.begin(), w.end(), 0.0);
      w[static_cast<size_t>(std::clamp(static_cast<int>(std::lround(c)), a, b) - a)] = 1, sum = 1;
    }
    t.first.push_back(a);
    t.count.push_back(b - a + 1);
    t.at.push_back(t.weight.size());
    for (double v : w) t.weight.push_back(static_cast<float>(v / sum));
    t.widest = std::max(t.widest, b - a + 1);
  }
  return t;
}

struct Encoder {
  jpeg_compress_struct c{};
  bool made = false;
  ~Encoder() {
    if (made) jpeg_destroy_compress(&c);
  }
};

// Rows handed from one thread to the other through a ring of slots.
class RowPipe {
 public:
  RowPipe(size_t row_len, int slots) : ring_(row_len * static_cast<size_t>(slots)), row_len_(row_len), slots_(slots) {}

  // The slot for the next row, once one is free; nullptr when the taker gave up.
  JSAMPLE* begin_put() {
    std::unique_lock lock(m_);
    if (produced_ - consumed_ >= slots_ && !broken_) {
      giver_waits_ = true;
      cv_.wait(lock, [&] { return produced_ - consumed_ < slots_ || broken_; });
      giver_waits_ = false;
    }
    return broken_ ? nullptr : slot(produced_);
  }
  void end_put() {
    bool wake;
    {
      std::lock_guard lock(m_);
      ++produced_;
      wake = produced_ >= wanted_;
    }
    if (wake) cv_.notify_all();
  }
  // No more rows: all given, or the giver gave up.
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // Row `y` once it is in; nullptr when the rows ended before it. A taker that has to wait
  // waits for a few rows at once: a wake-up per row cost more than the rows' scaling.
  const JSAMPLE* get(int y) {
    std::unique_lock lock(m_);
    if (produced_ <= y && !closed_) {
      wanted_ = y + 1 + std::max(0, std::min(kBatch, slots_ - 1));
      cv_.wait(lock, [&] { return produced_ >= wanted_ || closed_; });
      wanted_ = kNobody;
    }
    return produced_ > y ? slot(y) : nullptr;
  }
  // Rows before `y` are done with.
  void release(int y) {
    bool wake;
    {
      std::lock_guard lock(m_);
      consumed_ = y;
      wake = giver_waits_;
    }
    if (wake) cv_.notify_all();
  }
  void give_up() {
    {
      std::lock_guard lock(m_);
      broken_ = true;
    }
    cv_.notify_all();
  }

 private:
  static constexpr int kBatch = 16;
  static constexpr int kNobody = std::numeric_limits<int>::max();
  JSAMPLE* slot(int row) { return ring_.data() + static_cast<size_t>(row % slots_) * row_len_; }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<JSAMPLE> ring_;
  size_t row_len_;
  int slots_;
  int produced_ = 0, consumed_ = 0;
  int wanted_ = kNobody;  // the row count a waiting taker waits for
  bool giver_waits_ = false;
  bool closed_ = false, broken_ = false;
};

// Baseline JPEG at quality 75 without chroma subsampling, written row by row into a string.
class JpegWriter {
 public:
  explicit JpegWriter(std::string& out) {
    dst_.out = &out;
    dst_.buf.resize(kChunk);
    jpeg_std_error(&fail_.mgr);
    fail_.mgr.error_exit = give_up;
    fail_.mgr.emit_message = on_message;
    fail_.mgr.output_message = no_output;
  }

  bool start(int width, int height, int channels) {
    if (setjmp(fail_.jump)) return false;
    enc_.c.err = &fail_.mgr;
    jpeg_create_compress(&enc_.c);
    enc_.made = true;
    dst_.pub.init_destination = dst_init;
    dst_.pub.empty_output_buffer = dst_empty;
    dst_.pub.term_destination = dst_term;
    enc_.c.dest = &dst_.pub;
    enc_.c.image_width = static_cast<JDIMENSION>(width);
    enc_.c.image_height = static_cast<JDIMENSION>(height);
    enc_.c.input_components = channels;
    enc_.c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&enc_.c);
    jpeg_set_quality(&enc_.c, 75, TRUE);
    for (int i = 0; i < enc_.c.num_components; ++i)
      enc_.c.comp_info[i].h_samp_factor = enc_.c.comp_info[i].v_samp_factor = 1;
    enc_.c.optimize_coding = FALSE;
    enc_.c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&enc_.c, TRUE);
    return true;
  }
  bool write(const JSAMPLE* row) {
    if (setjmp(fail_.jump)) return false;
    JSAMPROW r = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&enc_.c, &r, 1);
    return true;
  }
  bool finish() {
    if (setjmp(fail_.jump)) return false;
    jpeg_finish_compress(&enc_.c);
    return true;
  }

 private:
  Failure fail_{};
  StringDest dst_{};
  Encoder enc_;
};

// The triangle filter row by row: each input row is scaled across into a ring of the rows
// the next output rows need, and an output row is filtered down as soon as its last input
// row is in.
class Scaler {
 public:
  // Only output rows [first, end) are made when given (a band of the picture); the input rows
  // then start at the band's first tap.
  Scaler(int sw, int sh, int tw, int th, int channels, int first = 0, int end = -1)
      : across_(triangle(sw, tw)), down_(triangle(sh, th)), channels_(channels), tw_(tw), th_(end < 0 ? th : end),
        row_len_(static_cast<size_t>(tw) * channels), ring_rows_(static_cast<size_t>(down_.widest)),
        ring_(ring_rows_ * row_len_), column_(row_len_), out_(row_len_), next_(first) {}

  // The input rows output rows [first, end) are made of.
  std::pair<int, int> inputs(int first, int end) const {
    return {down_.first[first], down_.first[end - 1] + down_.count[end - 1]};
  }

  // Takes input row `y` (rows come in order); hands each output row it completes to `emit`,
  // stopping when that answers false.
  template <class Emit>
  bool push(int y, const unsigned char* in_row, Emit&& emit) {
    float* dst_row = ring_.data() + static_cast<size_t>(y) % ring_rows_ * row_len_;
    if (channels_ == 3) {
      for (int x = 0; x < tw_; ++x) {
        const float* wt = across_.weight.data() + across_.at[x];
        const unsigned char* px = in_row + static_cast<size_t>(across_.first[x]) * 3;
        float r = 0, g = 0, b = 0;
        for (int k = 0, n = across_.count[x]; k < n; ++k, px += 3) {
          r += wt[k] * px[0];
          g += wt[k] * px[1];
          b += wt[k] * px[2];
        }
        dst_row[x * 3] = r, dst_row[x * 3 + 1] = g, dst_row[x * 3 + 2] = b;
      }
    } else {
      for (int x = 0; x < tw_; ++x) {
        const float* wt = across_.weight.data() + across_.at[x];
        const unsigned char* px = in_row + across_.first[x];
        float v = 0;
        for (int k = 0, n = across_.count[x]; k < n; ++k) v += wt[k] * px[k];
        dst_row[x] = v;
      }
    }
    while (next_ < th_ && down_.first[next_] + down_.count[next_] - 1 <= y) {
      const float* wt = down_.weight.data() + down_.at[next_];
      float* col = column_.data();
      for (int k = 0; k < down_.count[next_]; ++k) {
        const float* src_row = ring_.data() + static_cast<size_t>(down_.first[next_] + k) % ring_rows_ * row_len_;
        const float wk = wt[k];
        if (k == 0)
          for (size_t i = 0; i < row_len_; ++i) col[i] = wk * src_row[i];
        else
          for (size_t i = 0; i < row_len_; ++i) col[i] += wk * src_row[i];
      }
      JSAMPLE* o = out_.data();
      for (size_t i = 0; i < row_len_; ++i) o[i] = static_cast<JSAMPLE>(std::min(std::max(col[i] + 0.5f, 0.0f), 255.0f));
      ++next_;
      if (!emit(static_cast<const JSAMPLE*>(o))) return false;
    }
    return true;
  }
  bool complete() const { return next_ == th_; }
  size_t row_len() const { return row_len_; }

 private:
  Taps across_, down_;
  int channels_, tw_, th_;
  size_t row_len_, ring_rows_;
  std::vector<float> ring_, column_;
  std::vector<JSAMPLE> out_;
  int next_;  // the next output row
};

// The second thread; leaving the scope ends the pipe and waits for it.
struct Worker {
  RowPipe& pipe;
  std::thread thread;
  bool ok = false;
  explicit Worker(RowPipe& p) : pipe(p) {}
  void finish() {
    if (!thread.joinable()) return;
    pipe.close();
    thread.join();
  }
  ~Worker() { finish(); }
};


// Where a JPEG's entropy-coded data starts (just after its SOS segment) and the offset of its
// SOF0 segment's height; nothing for anything but our own writer's plain baseline output.
struct JpegLayout {
  size_t sof_height = 0, sos = 0, data = 0;
};
std::optional<JpegLayout> layout(const std::string& j) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(j[i]); };
  if (j.size() < 4 || at(0) != 0xFF || at(1) != 0xD8 || at(j.size() - 2) != 0xFF || at(j.size() - 1) != 0xD9)
    return std::nullopt;
  JpegLayout l;
  for (size_t i = 2; i + 4 <= j.size();) {
    if (at(i) != 0xFF) return std::nullopt;
    const unsigned marker = at(i + 1);
    const size_t len = size_t(at(i + 2)) << 8 | at(i + 3);
    if (len < 2 || i + 2 + len > j.size()) return std::nullopt;
    if (marker == 0xC0) l.sof_height = i + 5;
    if (marker == 0xDA) {
      if (l.sof_height == 0) return std::nullopt;
      l.sos = i;
      l.data = i + 2 + len;
      return l;
    }
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> scale_and_encode(int sw, int sh, int channels, int box, const RowSource& next_row,
                                            bool rows_are_costly) {
  if (sw <= 0 || sh <= 0 || (channels != 1 && channels != 3)) return std::nullopt;
  const auto [tw, th] = fit_box(sw, sh, box);
  std::string jpeg;
  Scaler scaler(sw, sh, tw, th, channels);
  JpegWriter writer(jpeg);
  // Rows that take long to come (a decode) are scaled and encoded on the other thread
  // meanwhile; rows at hand are scaled here while the other thread encodes.
  const size_t in_len = static_cast<size_t>(sw) * channels;
  RowPipe pipe(rows_are_costly ? in_len : scaler.row_len(), 64);
  Worker worker(pipe);
  try {
    worker.thread = std::thread([&, tw = tw, th = th] {
      auto stop = [&] {
        pipe.give_up();
        return false;
      };
      if (!writer.start(tw, th, channels)) return void(stop());
      const int rows = rows_are_costly ? sh : th;
      for (int y = 0; y < rows; ++y) {
        const JSAMPLE* row = pipe.get(y);
        if (!row) return;
        const bool ok = rows_are_costly ? scaler.push(y, row, [&](const JSAMPLE* out) { return writer.write(out); })
                                        : writer.write(row);
        if (!ok) return void(stop());
        pipe.release(y + 1);
      }
      worker.ok = (!rows_are_costly || scaler.complete()) && writer.finish();
    });
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had: the general route does it all in this one
  }
  auto put = [&](const JSAMPLE* row, size_t len) {
    JSAMPLE* slot = pipe.begin_put();
    if (!slot) return false;
    std::memcpy(slot, row, len);
    pipe.end_put();
    return true;
  };
  for (int y = 0; y < sh; ++y) {
    const unsigned char* in_row = next_row();
    if (!in_row) return std::nullopt;
    const bool ok = rows_are_costly
                        ? put(in_row, in_len)
                        : scaler.push(y, in_row, [&](const JSAMPLE* out) { return put(out, scaler.row_len()); });
    if (!ok) return std::nullopt;
  }
  worker.finish();
  if (!worker.ok) return std::nullopt;
  return jpeg;
}

std::optional<std::string> scale_and_encode_bands(int sw, int sh, int channels, int box, const RowAt& row_at,
                                                  int bands) {
  if (sw <= 0 || sh <= 0 || (channels != 1 && channels != 3)) return std::nullopt;
  // Plain names, not a structured binding: the band lambda below captures them (clang 14).
  const std::pair<int, int> fit = fit_box(sw, sh, box);
  const int tw = fit.first, th = fit.second;
  // Bands are whole rows of 8 x 8 blocks, so each is an exact run of the picture's blocks; a
  // restart interval (at most 65,535 blocks) spans one band.
  const int blocks_across = (tw + 7) / 8, block_rows = (th + 7) / 8;
  int per_band = (block_rows + std::max(1, bands) - 1) / std::max(1, bands);
  per_band = std::clamp(per_band, 1, std::max(1, 65535 / blocks_across));
  const int count = (block_rows + per_band - 1) / per_band;

  std::vector<std::string> parts(static_cast<size_t>(count));
  std::vector<char> done(static_cast<size_t>(count), 0);
  auto make = [&](int k) {
    const int first = k * per_band * 8, end = std::min(th, first + per_band * 8);
    Scaler scaler(sw, sh, tw, th, channels, first, end);
    JpegWriter writer(parts[static_cast<size_t>(k)]);
    if (!writer.start(tw, end - first, channels)) return;
    std::vector<unsigned char> scratch(static_cast<size_t>(sw) * channels);
    const auto [lo, hi] = scaler.inputs(first, end);
    for (int y = lo; y < hi; ++y) {
      const unsigned char* row = row_at(y, scratch.data());
      if (!row || !scaler.push(y, row, [&](const JSAMPLE* out) { return writer.write(out); })) return;
    }
    done[static_cast<size_t>(k)] = scaler.complete() && writer.finish();
  };
  std::vector<std::thread> threads;
  for (int k = 1; k < count; ++k) {
    try {
      threads.emplace_back(make, k);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: this one makes the rest
    }
  }
  make(0);
  for (int k = static_cast<int>(threads.size()) + 1; k < count; ++k) make(k);
  for (auto& t : threads) t.join();
  if (std::find(done.begin(), done.end(), 0) != done.end()) return std::nullopt;
  if (count == 1) return std::move(parts[0]);

  // One picture: the first band's headers with the whole height and a restart interval of
  // one band, then each band's coded data, a restart marker between each two.
  std::vector<JpegLayout> at;
  for (const auto& p : parts) {
    auto l = layout(p);
    if (!l) return std::nullopt;
    at.push_back(*l);
  }
  std::string& head = parts[0];
  head[at[0].sof_height] = static_cast<char>(th >> 8);
  head[at[0].sof_height + 1] = static_cast<char>(th & 0xFF);
  const unsigned interval = static_cast<unsigned>(per_band * blocks_across);
  std::string out = head.substr(0, at[0].sos);
  out += {'\xFF', '\xDD', '\x00', '\x04', static_cast<char>(interval >> 8), static_cast<char>(interval & 0xFF)};
  for (int k = 0; k < count; ++k) {
    const std::string& p = parts[static_cast<size_t>(k)];
    if (k == 0) out.append(p, at[0].sos, p.size() - 2 - at[0].sos);
    else {
      out += {'\xFF', static_cast<char>(0xD0 + (k - 1) % 8)};
      out.append(p, at[k].data, p.size() - 2 - at[k].data);
    }
  }
  out += {'\xFF', '\xD9'};
  return out;
}

}  // namespace lf::media
