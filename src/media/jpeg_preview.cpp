#include "media/jpeg_preview.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <limits>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "media/jpeg_dc.hpp"
#include "media/preview.hpp"

namespace lf::media {
namespace {

constexpr size_t kChunk = 1u << 16;
constexpr off_t kMaxDcFile = off_t(1) << 29;  // larger files go through libjpeg, which streams them

// Any error or warning ends the decode: such files go to the general decoder, which has its
// own rules (and texts) for damaged streams.
struct Failure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void give_up(j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); }
void on_message(j_common_ptr c, int level) {
  if (level < 0) give_up(c);
}
void no_output(j_common_ptr) {}

struct FdSource {
  jpeg_source_mgr pub;
  int fd;
  std::vector<JOCTET> buf;
};

void src_init(j_decompress_ptr) {}
boolean src_fill(j_decompress_ptr d) {
  auto* s = reinterpret_cast<FdSource*>(d->src);
  ssize_t n;
  do n = ::read(s->fd, s->buf.data(), s->buf.size());
  while (n < 0 && errno == EINTR);
  if (n <= 0) give_up(reinterpret_cast<j_common_ptr>(d));  // truncated or unreadable
  s->pub.next_input_byte = s->buf.data();
  s->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}
void src_skip(j_decompress_ptr d, long n) {
  if (n <= 0) return;
  auto* s = reinterpret_cast<FdSource*>(d->src);
  if (static_cast<size_t>(n) <= s->pub.bytes_in_buffer) {
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= static_cast<size_t>(n);
    return;
  }
  const off_t rest = n - static_cast<off_t>(s->pub.bytes_in_buffer);
  s->pub.bytes_in_buffer = 0;
  if (::lseek(s->fd, rest, SEEK_CUR) < 0) give_up(reinterpret_cast<j_common_ptr>(d));
}
void src_term(j_decompress_ptr) {}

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

struct Decoder {
  jpeg_decompress_struct d{};
  bool made = false;
  ~Decoder() {
    if (made) jpeg_destroy_decompress(&d);
  }
};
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

// Reads `len` bytes of the file from `at` into `to`; answers how many came (fewer at its end),
// or nothing when it cannot be read.
std::optional<size_t> read_at(int fd, off_t at, unsigned char* to, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd, to + got, len - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The DC route reads a whole file into memory. A buffer's fresh pages cost a fault each, which
// where page tables are virtualised took longer than the decode itself: the largest buffer up to
// kMaxSpare is kept for the next preview, and warm_preview_route makes the first before any
// preview asks.
constexpr size_t kMaxSpare = size_t{16} << 20;
constexpr size_t kWarmSpare = size_t{8} << 20;  // a 24-megapixel camera JPEG and more

class SpareBuffer {
 public:
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };
  // At least `n` bytes: the spare when it is free and large enough, else new ones.
  Buffer take(size_t n) {
    {
      std::lock_guard lock(m_);
      if (spare_.bytes && spare_.size >= n) return std::exchange(spare_, Buffer{});
    }
    return Buffer{std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]), n};
  }
  void give(Buffer b) {
    if (!b.bytes || b.size > kMaxSpare) return;
    std::lock_guard lock(m_);
    if (spare_.size < b.size) spare_ = std::move(b);
  }

 private:
  std::mutex m_;
  Buffer spare_;
};

// Readies every page of `to` for the kernel and for this process alike: zeros read from
// /dev/zero (the kernel writes them), then written here once more. Where page tables are
// virtualised a page costs a trap at its first touch from each side: a buffer only this process
// had written still took the first file read into it about as long as the decode (and one only
// the kernel had filled, the first pass over it here).
void ready_pages(unsigned char* to, size_t len) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)read_at(fd, 0, to, len);
    ::close(fd);
  }
  std::memset(to, 0, len);
}

SpareBuffer& spare_buffer() {
  static SpareBuffer spare;
  return spare;
}

// The preview from the DC coefficients alone, for a plain JPEG that libjpeg would decode at
// 1/8 anyway: the same pixels without the AC coefficients' dequantising and transforms. Nothing
// for every other file, which then takes the libjpeg route as before.
std::optional<std::string> dc_preview(int fd, int box, unsigned long long max_pixels) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDcFile) return std::nullopt;
  const auto size = static_cast<size_t>(st.st_size);
  // Not zero-filled: every byte the decode looks at is read in first.
  auto buffer = spare_buffer().take(size + kJpegDcSlack);
  if (!buffer.bytes) return std::nullopt;
  struct GiveBack {
    SpareBuffer::Buffer& b;
    ~GiveBack() { spare_buffer().give(std::move(b)); }
  } give_back{buffer};
  unsigned char* const file = buffer.bytes.get();
  auto got = read_at(fd, 0, file, std::min(kChunk, size));
  if (!got) return std::nullopt;
  // The rest of the file after the first chunk, once.
  auto read_rest = [&] {
    if (*got != kChunk || size <= kChunk) return true;
    auto rest = read_at(fd, static_cast<off_t>(*got), file + *got, size - *got);
    if (rest) *got += *rest;
    return rest.has_value();
  };
  auto header = [&] { return std::string_view(reinterpret_cast<const char*>(file), *got); };
  bool incomplete = false;
  auto dims = jpeg_dc_size(header(), &incomplete);
  if (!dims && incomplete && *got == kChunk) {  // the header runs past the first chunk
    if (!read_rest()) return std::nullopt;
    dims = jpeg_dc_size(header());
  }
  if (!dims || jpeg_decode_shrink(dims->width, dims->height, box) != 8 || !read_rest()) return std::nullopt;
  std::memset(file + *got, 0, kJpegDcSlack);
  JpegDcRows rows;
  if (!rows.open(file, *got, max_pixels)) return std::nullopt;
  // Rows are decoded here while the other thread scales and encodes them.
  return scale_and_encode(rows.width(), rows.height(), rows.channels(), box, [&rows] { return rows.next_row(); }, true);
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

void warm_preview_route() {
  auto b = spare_buffer().take(kWarmSpare);
  if (!b.bytes) return;
  ready_pages(b.bytes.get(), b.size);
  // A small picture through the same decode, scale and encode: their code, tables and threads
  // are then in place too.
  std::vector<unsigned char> grey(2400 * 3, 128);
  const auto picture = scale_and_encode(2400, 160, 3, 2400, [&grey] { return grey.data(); });
  if (picture && picture->size() + kJpegDcSlack <= b.size) {
    std::memcpy(b.bytes.get(), picture->data(), picture->size());
    JpegDcRows rows;
    if (rows.open(b.bytes.get(), picture->size(), kWarmSpare))
      (void)scale_and_encode(rows.width(), rows.height(), rows.channels(), 300, [&rows] { return rows.next_row(); }, true);
  }
  spare_buffer().give(std::move(b));
}

std::optional<std::string> direct_jpeg_preview(const std::string& path, int box, unsigned long long max_pixels) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (auto fast = dc_preview(fd, box, max_pixels)) return fast;

  // Everything the decode touches lives before the jump points; a jump back only returns nothing.
  Failure fail{};
  FdSource src{};
  Decoder dec;
  std::vector<JSAMPLE> in_row;
  src.fd = fd;
  src.buf.resize(kChunk);

  jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = give_up;
  fail.mgr.emit_message = on_message;
  fail.mgr.output_message = no_output;
  if (setjmp(fail.jump)) return std::nullopt;

  dec.d.err = &fail.mgr;
  jpeg_create_decompress(&dec.d);
  dec.made = true;
  src.pub.init_source = src_init;
  src.pub.fill_input_buffer = src_fill;
  src.pub.skip_input_data = src_skip;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = src_term;
  dec.d.src = &src.pub;
  jpeg_read_header(&dec.d, TRUE);

  const int channels = dec.d.num_components;
  if (channels == 1 && dec.d.jpeg_color_space == JCS_GRAYSCALE) dec.d.out_color_space = JCS_GRAYSCALE;
  else if (channels == 3 && (dec.d.jpeg_color_space == JCS_YCbCr || dec.d.jpeg_color_space == JCS_RGB))
    dec.d.out_color_space = JCS_RGB;
  else
    return std::nullopt;

  // The smallest of 1/2, 1/4 and 1/8 that still covers the box.
  const int w = static_cast<int>(dec.d.image_width), h = static_cast<int>(dec.d.image_height);
  const int shrink = jpeg_decode_shrink(w, h, box);
  dec.d.scale_num = 1;
  dec.d.scale_denom = static_cast<unsigned>(shrink);
  jpeg_calc_output_dimensions(&dec.d);
  const int sw = static_cast<int>(dec.d.output_width), sh = static_cast<int>(dec.d.output_height);
  if (static_cast<unsigned long long>(sw) * static_cast<unsigned long long>(sh) > max_pixels) return std::nullopt;
  jpeg_start_decompress(&dec.d);
  in_row.resize(static_cast<size_t>(sw) * channels);

  // A failure while rows are read jumps back into the row reader only, which then stops the
  // scaling as a row that did not come. Whatever follows the last row (its end marker,
  // trailing bytes) is not read.
  auto* d = &dec.d;
  auto* f = &fail;
  JSAMPLE* row = in_row.data();
  return scale_and_encode(
      sw, sh, channels, box,
      [d, f, row]() -> const unsigned char* {
        if (setjmp(f->jump)) return nullptr;
        JSAMPROW rp = row;
        if (jpeg_read_scanlines(d, &rp, 1) != 1) return nullptr;
        return row;
      },
      true);
}

namespace {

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
