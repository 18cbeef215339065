#include "media/preview_raw.hpp"

#include <algorithm>
#include <libraw/libraw.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lf::media {

namespace {

void quiet_data_error(void*, const char*, int) {}  // a damaged file is an expected outcome here

struct TiffReader {
  int fd;
  bool big_endian = false;

  bool read(uint64_t off, void* dst, size_t n) const {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, static_cast<char*>(dst) + got, n - got, static_cast<off_t>(off + got));
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  uint16_t u16(const unsigned char* p) const {
    return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(const unsigned char* p) const {
    return big_endian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                      : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  }
};

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  unsigned char value[4] = {};
};

// The first value of a BYTE, SHORT or LONG entry.
std::optional<uint64_t> first_uint(const TiffReader& t, const Entry& e) {
  if (e.count == 0) return std::nullopt;
  size_t size = e.type == 1 ? 1 : e.type == 3 ? 2 : e.type == 4 ? 4 : 0;
  if (size == 0) return std::nullopt;
  unsigned char buf[4];
  if (uint64_t(size) * e.count <= 4) {
    std::copy(e.value, e.value + 4, buf);
  } else if (!t.read(t.u32(e.value), buf, size)) {
    return std::nullopt;
  }
  if (size == 1) return buf[0];
  if (size == 2) return t.u16(buf);
  return t.u32(buf);
}

}  // namespace

std::optional<std::string> embedded_jpeg(int fd) {
  TiffReader t{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  unsigned char head[8];
  if (!t.read(0, head, 8)) return std::nullopt;
  if (head[0] == 'I' && head[1] == 'I') t.big_endian = false;
  else if (head[0] == 'M' && head[1] == 'M') t.big_endian = true;
  else return std::nullopt;
  if (t.u16(head + 2) != 42) return std::nullopt;

  std::vector<std::string> candidates;
  std::set<uint32_t> seen;
  uint32_t ifd = t.u32(head + 4);
  for (int index = 0; index < 4 && ifd != 0 && seen.insert(ifd).second; ++index) {
    unsigned char cnt[2];
    if (!t.read(ifd, cnt, 2)) break;
    const uint16_t n = t.u16(cnt);
    std::vector<unsigned char> raw(size_t(n) * 12 + 4);
    if (!t.read(uint64_t(ifd) + 2, raw.data(), raw.size())) break;
    std::optional<Entry> jpeg_off, jpeg_len, strip_off, strip_len;
    for (uint16_t i = 0; i < n; ++i) {
      const unsigned char* p = raw.data() + size_t(i) * 12;
      Entry e;
      e.type = t.u16(p + 2);
      e.count = t.u32(p + 4);
      std::copy(p + 8, p + 12, e.value);
      switch (t.u16(p)) {
        case 513: jpeg_off = e; break;
        case 514: jpeg_len = e; break;
        case 273: strip_off = e; break;
        case 279: strip_len = e; break;
        default: break;
      }
    }
    std::optional<uint64_t> off, len;
    if (jpeg_off && jpeg_len) {
      off = first_uint(t, *jpeg_off);
      len = first_uint(t, *jpeg_len);
    } else if (strip_off && strip_len) {
      off = first_uint(t, *strip_off);
      len = first_uint(t, *strip_len);
    }
    if (off && len && *len >= 1 && *len <= kMaxEmbeddedJpeg && *off + *len <= file_size) {
      std::string bytes(*len, '\0');
      if (t.read(*off, bytes.data(), bytes.size()) && bytes.size() >= 2 &&
          static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
        candidates.push_back(std::move(bytes));
    }
    ifd = t.u32(raw.data() + size_t(n) * 12);
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return std::move(candidates.front());
}

std::optional<std::string> largest_embedded_jpeg(std::string_view bytes) {
  const std::string_view w = bytes.substr(0, std::min(bytes.size(), kScanWindow));
  if (w.size() < 4) return std::nullopt;
  auto at = [&](size_t i) { return static_cast<unsigned char>(w[i]); };
  std::string_view best;
  size_t i = 0;
  while (i + 3 < w.size()) {
    if (at(i) == 0xFF && at(i + 1) == 0xD8 && at(i + 2) == 0xFF) {
      size_t j = i + 3;
      while (j < w.size() && !(at(j - 1) == 0xFF && at(j) == 0xD9)) ++j;
      if (j >= w.size()) break;
      const size_t len = j - i + 1;
      if (len >= kScanMinJpeg && len > best.size()) best = w.substr(i, len);
      i = j + 1;
    } else {
      ++i;
    }
  }
  if (best.empty()) return std::nullopt;
  return std::string(best);
}

// LibRaw's own steps of its in-memory image, reached without deriving from LibRaw: a class
// derived from it needs LibRaw's type information, a data symbol the lazily opened library
// cannot stand in for. Never made; it only names the members.
struct LibRawSteps : LibRaw {
  static auto flip() { return &LibRawSteps::flip_index; }
  static auto gamma() { return &LibRawSteps::gamma_curve; }
};

class PreviewRaw {
 public:
  PreviewRaw() : lr_(0) { lr_.set_dataerror_handler(quiet_data_error, nullptr); }

  // Half size, the camera's white balance, no automatic brightening.
  bool decode(const std::string& path) {
    if (lr_.open_file(path.c_str()) != LIBRAW_SUCCESS) return false;
    if (uint64_t(lr_.imgdata.sizes.raw_width) * lr_.imgdata.sizes.raw_height > kMaxRawPixels) return false;
    if (lr_.unpack() != LIBRAW_SUCCESS) return false;
    lr_.imgdata.params.half_size = 1;
    lr_.imgdata.params.use_camera_wb = 1;
    lr_.imgdata.params.no_auto_bright = 1;
    return lr_.dcraw_process() == LIBRAW_SUCCESS;
  }

  // The bitmap goes straight into pages of its own: the encode reads it without a copy, and
  // unmapping returns it to the system at once, where a malloc'd one stayed in the thread's arena
  // after a burst even with malloc_trim. The pages are made in one call, not one fault each.
  std::optional<RgbImage> bitmap() {
    int width = 0, height = 0, colors = 0, bits = 0;
    lr_.get_mem_image_format(&width, &height, &colors, &bits);
    if (width <= 0 || height <= 0 || colors != 3 || bits != 8) return std::nullopt;
    const size_t size = size_t(width) * size_t(height) * 3;
    void* pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pixels == MAP_FAILED) return std::nullopt;
    std::shared_ptr<const void> storage(pixels, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    if (lr_.copy_mem_image(pixels, width * 3, 0) != LIBRAW_SUCCESS) return std::nullopt;
    return RgbImage{width, height, std::string_view(static_cast<const char*>(pixels), size), std::move(storage)};
  }

  // Readies row(): the rows of the in-memory image, made where they are asked for. Only for the
  // plain case (three colours, 8 bits, the working image as large as the output); false else.
  bool direct_rows(int& width, int& height) {
    int colors = 0, bits = 0;
    lr_.get_mem_image_format(&width, &height, &colors, &bits);
    const auto& s = lr_.imgdata.sizes;
    if (width <= 0 || height <= 0 || colors != 3 || bits != 8 || lr_.imgdata.idata.colors != 3 || !lr_.imgdata.image ||
        s.iwidth != s.width || s.iheight != s.height || lr_.get_internal_data_pointer()->internal_output_params.fuji_width)
      return false;
    // The curve copy_mem_image makes: the output gamma, white at the top (no auto brightness).
    if (lr_.get_internal_data_pointer()->output_data.histogram)
      (lr_.*LibRawSteps::gamma())(lr_.imgdata.params.gamm[0], lr_.imgdata.params.gamm[1], 2, int((0x2000 << 3) / lr_.imgdata.params.bright));
    // The turn the camera recorded, as copy_mem_image applies it: an offset per row and per column.
    first_ = (lr_.*LibRawSteps::flip())(0, 0);
    across_ = (lr_.*LibRawSteps::flip())(0, 1) - first_;
    down_ = (lr_.*LibRawSteps::flip())(1, 0) - first_;
    return true;
  }
  const unsigned char* row(int y, unsigned char* out, int width) const {
    const ushort(*px)[4] = lr_.imgdata.image + (first_ + ptrdiff_t(y) * down_);
    const ushort* curve = lr_.imgdata.color.curve;
    for (int x = 0; x < width; ++x, px += across_) {
      out[x * 3] = static_cast<unsigned char>(curve[(*px)[0]] >> 8);
      out[x * 3 + 1] = static_cast<unsigned char>(curve[(*px)[1]] >> 8);
      out[x * 3 + 2] = static_cast<unsigned char>(curve[(*px)[2]] >> 8);
    }
    return out;
  }

 private:
  LibRaw lr_;
  ptrdiff_t first_ = 0, across_ = 1, down_ = 0;
};

struct RawRows::Decoder {
  PreviewRaw raw;
};

RawRows::RawRows() = default;
RawRows::RawRows(RawRows&&) noexcept = default;
RawRows::~RawRows() = default;

const unsigned char* RawRows::row(int y, unsigned char* scratch) const {
  if (y < 0 || y >= height) return nullptr;
  if (decoder_) return decoder_->raw.row(y, scratch, width);
  return reinterpret_cast<const unsigned char*>(bitmap_.pixels.data()) + size_t(y) * size_t(width) * 3;
}

std::optional<RawRows> libraw_rows(const std::string& path) {
  RawRows rows;
  rows.decoder_ = std::make_unique<RawRows::Decoder>();
  PreviewRaw& raw = rows.decoder_->raw;
  if (!raw.decode(path)) return std::nullopt;
  if (raw.direct_rows(rows.width, rows.height)) return rows;
  auto bitmap = raw.bitmap();
  if (!bitmap) return std::nullopt;
  rows.decoder_.reset();
  rows.width = bitmap->width;
  rows.height = bitmap->height;
  rows.bitmap_ = std::move(*bitmap);
  return rows;
}

std::optional<RgbImage> libraw_decode(const std::string& path) {
  auto raw = std::make_unique<PreviewRaw>();
  if (!raw->decode(path)) return std::nullopt;
  return raw->bitmap();
}

}  // namespace lf::media
