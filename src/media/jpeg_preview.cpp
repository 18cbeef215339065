#include "media/jpeg_preview.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "media/jpeg_dc.hpp"
#include "media/jpeg_failure.hpp"
#include "media/preview.hpp"

namespace lf::media {
namespace {

constexpr size_t kChunk = 1u << 16;
constexpr off_t kMaxDcFile = off_t(1) << 29;  // larger files go through libjpeg, which streams them

// Any error or warning ends the decode: such files go to the general decoder, which has its
// own rules (and texts) for damaged streams.
using namespace jpeg_failure;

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

struct Decoder {
  jpeg_decompress_struct d{};
  bool made = false;
  ~Decoder() {
    if (made) jpeg_destroy_decompress(&d);
  }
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

}  // namespace lf::media
