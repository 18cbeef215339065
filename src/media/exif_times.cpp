#include "media/exif_times.hpp"
#include "media/decoder_pool.hpp"

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/capped_read.hpp"
#include "common/utf8.hpp"

namespace lf::media {
namespace {

constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagExposureTime = 0x829a;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;

// Positioned reads through one 8 KiB window, so a header costs one or two system calls.
class Window {
 public:
  explicit Window(int fd) : fd_(fd) {
    struct stat st{};
    if (::fstat(fd, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  uint64_t size() const { return size_; }

  bool read(uint64_t off, void* out, size_t n) {
    if (off > size_ || n > size_ - off) return false;
    // Nothing to copy: an empty directory's buffer may be no buffer at all.
    if (n == 0) return true;
    if (n > buf_.size()) return ::pread(fd_, out, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
    if (!(have_ && off >= base_ && off + n <= base_ + len_)) {
      ssize_t got = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(off));
      if (got < static_cast<ssize_t>(n)) return false;
      base_ = off;
      len_ = static_cast<size_t>(got);
      have_ = true;
    }
    std::memcpy(out, buf_.data() + (off - base_), n);
    return true;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  std::array<unsigned char, 8192> buf_{};
  uint64_t base_ = 0;
  size_t len_ = 0;
  bool have_ = false;
};

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A TIFF structure starting at `base` in the file (offsets inside it are relative to base).
struct Tiff {
  Window& w;
  uint64_t base;
  bool le = true;
  bool found = false;    // either tag is present, whatever its form
  bool settled = false;  // the directories were read to the end: nothing else to find

  uint16_t u16(const unsigned char* p) const { return le ? static_cast<uint16_t>(p[0] | p[1] << 8) : be16(p); }
  uint32_t u32(const unsigned char* p) const {
    return le ? (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24)
              : be32(p);
  }

  // Reads the header; answers the offset of the first directory.
  bool header(uint32_t& ifd0) {
    unsigned char h[8];
    if (!w.read(base, h, 8)) return false;
    if (h[0] == 'I' && h[1] == 'I') le = true;
    else if (h[0] == 'M' && h[1] == 'M') le = false;
    else return false;
    if (u16(h + 2) != 42) return false;
    ifd0 = u32(h + 4);
    return true;
  }

  // Calls f(tag, type, count, entry bytes) for each entry of the directory at `off`.
  template <class F>
  bool entries(uint32_t off, F&& f) {
    unsigned char c[2];
    if (!w.read(base + off, c, 2)) return false;
    const uint16_t n = u16(c);
    if (n > 1024) return false;  // no camera writes such a directory: a corrupt offset
    std::vector<unsigned char> e(static_cast<size_t>(n) * 12);
    if (!w.read(base + off + 2, e.data(), e.size())) return false;
    for (uint16_t i = 0; i < n; ++i) {
      const unsigned char* p = e.data() + i * 12;
      if (!f(u16(p), u16(p + 2), u32(p + 4), p)) break;
    }
    return true;
  }

  // Fills `t` from the Exif directory at `off`; answers whether the directory could be read.
  bool read_exif_ifd(uint32_t off, ExifTimes& t) {
    uint32_t exp_off = 0, dto_off = 0, dto_len = 0;
    bool exp = false, dto = false;
    std::string inline_dto;
    const bool listed = entries(off, [&](uint16_t tag, uint16_t type, uint32_t count, const unsigned char* p) {
      if (tag == kTagExposureTime) found = true;
      if (tag == kTagDateTimeOriginal) found = true;
      if (tag == kTagExposureTime && type == 5 && count >= 1) {
        exp = true;
        exp_off = u32(p + 8);
      } else if (tag == kTagDateTimeOriginal && type == 2 && count >= 1) {
        dto = true;
        if (count <= 4) inline_dto.assign(reinterpret_cast<const char*>(p + 8), count);
        else {
          dto_off = u32(p + 8);
          dto_len = count;
        }
      }
      return true;
    });
    if (exp) {
      unsigned char r[8];
      if (w.read(base + exp_off, r, 8)) {
        const uint32_t num = u32(r), den = u32(r + 4);
        if (den != 0) t.exposure = static_cast<double>(num) / static_cast<double>(den);
      }
    }
    if (dto) {
      std::string s = inline_dto;
      if (dto_len > 0) {
        s.resize(std::min<uint32_t>(dto_len, 256));
        if (!w.read(base + dto_off, s.data(), s.size())) s.clear();
      }
      if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
      t.capture = capture_from_datetime(lossy_utf8(s));
    }
    return listed;
  }

  // IFD0 -> Exif directory.
  void read_primary(ExifTimes& t) {
    uint32_t ifd0 = 0;
    if (!header(ifd0)) return;
    uint32_t exif = 0;
    const bool listed = entries(ifd0, [&](uint16_t tag, uint16_t, uint32_t, const unsigned char* p) {
      if (tag == kTagExifIfd) {
        exif = u32(p + 8);
        return false;
      }
      return true;
    });
    if (!listed) return;
    settled = exif == 0 || read_exif_ifd(exif, t);
  }
};

// Answers whether either tag was found; `settled` when the header was read through.
bool read_jpeg(Window& w, ExifTimes& t, bool& settled) {
  uint64_t pos = 2;
  for (int guard = 0; guard < 64; ++guard) {
    unsigned char m[4];
    if (!w.read(pos, m, 4) || m[0] != 0xFF) return false;
    if (m[1] == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m[1] == 0xDA || m[1] == 0xD9) {  // image data or end: no EXIF in the header
      settled = true;
      return false;
    }
    const uint16_t len = be16(m + 2);
    if (len < 2) return false;
    if (m[1] == 0xE1 && len >= 8 + 6) {
      unsigned char id[6];
      if (w.read(pos + 4, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) {
        Tiff tiff{w, pos + 10};
        tiff.read_primary(t);
        settled = tiff.settled;
        return tiff.found;
      }
    }
    pos += 2 + len;
  }
  return false;
}

// ISO-BMFF: answers the payload range of the first child box of [begin, end) with `type`
// (and, for "uuid" boxes, the given extended type).
bool find_box(Window& w, uint64_t begin, uint64_t end, const char* type, const unsigned char* uuid, uint64_t& pb,
              uint64_t& pe) {
  uint64_t pos = begin;
  for (int guard = 0; guard < 4096 && pos + 8 <= end; ++guard) {
    unsigned char h[16];
    if (!w.read(pos, h, 8)) return false;
    uint64_t size = be32(h);
    uint64_t head = 8;
    if (size == 1) {
      if (!w.read(pos + 8, h + 8, 8)) return false;
      size = static_cast<uint64_t>(be32(h + 8)) << 32 | be32(h + 12);
      head = 16;
    } else if (size == 0) {
      size = end - pos;
    }
    if (size < head || size > end - pos) return false;
    if (std::memcmp(h + 4, type, 4) == 0) {
      if (uuid == nullptr) {
        pb = pos + head;
        pe = pos + size;
        return true;
      }
      unsigned char u[16];
      if (size >= head + 16 && w.read(pos + head, u, 16) && std::memcmp(u, uuid, 16) == 0) {
        pb = pos + head + 16;
        pe = pos + size;
        return true;
      }
    }
    pos += size;
  }
  return false;
}

// CR3: moov / uuid(Canon) / CMT2 holds the Exif directory as a TIFF of its own.
bool read_cr3(Window& w, ExifTimes& t) {
  static const unsigned char kCanon[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                           0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  uint64_t mb, me, ub, ue, cb, ce;
  if (!find_box(w, 0, w.size(), "moov", nullptr, mb, me)) return false;
  if (!find_box(w, mb, me, "uuid", kCanon, ub, ue)) return false;
  if (!find_box(w, ub, ue, "CMT2", nullptr, cb, ce)) return false;
  Tiff tiff{w, cb};
  uint32_t ifd0 = 0;
  if (tiff.header(ifd0)) tiff.read_exif_ifd(ifd0, t);
  return tiff.found;
}

}  // namespace

bool read_exif_times_exiv2(const std::string& path, ExifTimes& t) {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // not thread-safe on first use; do it once up front
    Exiv2::enableBMFF(true);
  });
  try {
    auto image = Exiv2::ImageFactory::open(path);
    if (!image.get()) return false;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    bool found = false;
    auto e = exif.findKey(Exiv2::ExifKey("Exif.Photo.ExposureTime"));
    if (e != exif.end()) {
      found = true;
      if (e->typeId() == Exiv2::unsignedRational && e->count() >= 1) {
        const auto r = e->toRational(0);
        if (r.second != 0)
          t.exposure = static_cast<double>(static_cast<uint32_t>(r.first)) / static_cast<uint32_t>(r.second);
      }
    }
    auto d = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (d != exif.end()) {
      found = true;
      if (d->typeId() == Exiv2::asciiString && d->count() >= 1) {
        std::string s = d->toString();
        if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
        t.capture = capture_from_datetime(lossy_utf8(s));
      }
    }
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// Unicode White_Space beyond ASCII, as UTF-8.
constexpr std::string_view kWideWhite[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                           "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                           "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

size_t white_prefix(std::string_view s) {
  if (s.empty()) return 0;
  if (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return 1;
  for (auto w : kWideWhite)
    if (s.starts_with(w)) return w.size();
  return 0;
}
size_t white_suffix(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kWideWhite)
    if (s.ends_with(w)) return w.size();
  return 0;
}

uint64_t parse_piece(std::string_view p) {
  if (!p.empty() && p[0] == '+') p.remove_prefix(1);
  if (p.empty()) return 0;
  uint64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return 0;
    if (v > (UINT64_MAX - 9) / 10) return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

uint64_t capture_from_datetime(std::string_view s) {
  for (size_t n; (n = white_prefix(s)) > 0;) s.remove_prefix(n);
  for (size_t n; (n = white_suffix(s)) > 0;) s.remove_suffix(n);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':' || s[i] == ' ') {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() < 6) return 0;
  return parse_piece(pieces[3]) * 3600 + parse_piece(pieces[4]) * 60 + parse_piece(pieces[5]);
}

namespace {
// Answers whether the file opened; `found` whether it held either tag, `settled` whether its
// container was understood and read through (so no other reader would find more).
bool direct(const std::string& path, ExifTimes& t, bool& found, bool& settled) {
  found = false;
  settled = false;
  // Only a regular file, opened without blocking: a FIFO under a photo's name must not hold the scan.
  auto opened = open_regular_file(path, SIZE_MAX);
  if (!opened) return false;
  const int fd = *opened;
  Window w(fd);
  unsigned char magic[12];
  if (w.read(0, magic, 12)) {
    if (magic[0] == 0xFF && magic[1] == 0xD8) {
      found = read_jpeg(w, t, settled);
    } else if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')) {
      Tiff tiff{w, 0};
      tiff.read_primary(t);
      found = tiff.found;
      settled = tiff.settled;
    } else if (std::memcmp(magic + 4, "ftyp", 4) == 0) {
      found = read_cr3(w, t);
    }
  }
  ::close(fd);
  return true;
}
}  // namespace

ExifTimes read_exif_times_direct(const std::string& path) {
  ExifTimes t;
  bool found = false, settled = false;
  direct(path, t, found, settled);
  return t;
}

ExifTimes read_exif_times(const std::string& path) {
  ExifTimes t;
  bool found = false, settled = false;
  if (!direct(path, t, found, settled)) return t;  // cannot be opened
  if (found || settled) return t;
  t = ExifTimes{};
  // Exiv2 on a file our reader could not read through: in a worker, where a crash costs this one.
  exif_times_in_worker(path, t);
  return t;
}

}  // namespace lf::media
