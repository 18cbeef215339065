// Helpers for the media tests and benchmarks: a tiny DNG and TIFF writer, data-URL decoding, JPEG sizes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lf::test::media2 {

// A little-endian TIFF image file directory under construction.
class TiffBuilder {
 public:
  // Appends bytes to the file's data area and answers their offset.
  uint32_t add_data(const std::string& bytes);
  // Values are stored as type 3 and counted per value, so {2, 2} has count 2 and takes 4 bytes.
  // Like the other entry methods it writes into the directory opened last.
  void entry_short(uint16_t tag, std::vector<uint16_t> v);
  void entry_long(uint16_t tag, std::vector<uint32_t> v);
  void entry_byte(uint16_t tag, std::vector<uint8_t> v);
  void entry_ascii(uint16_t tag, const std::string& s);
  // Each pair is numerator then denominator. A negative number keeps its two's complement bits, so
  // `is_signed` changes the type code (10 instead of 5) and not the bytes.
  void entry_rational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v, bool is_signed);
  // Closes the current directory and starts the next one in the chain.
  void next_ifd();
  // Works on copies of the data and the directories, so the builder is unchanged and can be
  // extended and built again.
  std::string build() const;

 private:
  // `value` already holds the little-endian bytes; `count` is the number of elements, which
  // differs from the byte length for all types wider than one byte.
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::string value;
  };
  void add(uint16_t tag, uint16_t type, uint32_t count, std::string value);
  // Starts with one empty directory, so add() has a back() to write to before the first
  // next_ifd().
  std::vector<std::vector<Entry>> ifds_{{}};
  // Kept without the 8-byte file header, which add_data() counts into the offsets it answers.
  std::string data_;
};

// A w x h 16-bit RGGB DNG that LibRaw decodes (a smooth colour gradient); `preview`, when
// given, is stored as a JPEG in a second directory the way cameras keep theirs.
std::string tiny_dng(int w, int h, const std::string& preview = {});

// The bytes of a data URL "data:image/jpeg;base64,..." (empty when it is not one).
std::string decode_jpeg_data_url(const std::string& url);

// Width and height from a JPEG's SOF marker.
std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg);

namespace detail {
inline void put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
inline void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
}  // namespace detail
using detail::put16;
using detail::put32;

// Offsets are final at once because build() puts the data area straight after the 8-byte header.
// Each block starts on an even offset: a first block of 3 bytes sits at 8, then one pad byte
// follows and the second block sits at 12.
inline uint32_t TiffBuilder::add_data(const std::string& bytes) {
  if (data_.size() % 2) data_.push_back('\0');
  const uint32_t off = 8 + static_cast<uint32_t>(data_.size());
  data_ += bytes;
  return off;
}

inline void TiffBuilder::add(uint16_t tag, uint16_t type, uint32_t count, std::string value) {
  ifds_.back().push_back({tag, type, count, std::move(value)});
}
inline void TiffBuilder::entry_short(uint16_t tag, std::vector<uint16_t> v) {
  std::string s;
  for (auto x : v) put16(s, x);
  add(tag, 3, uint32_t(v.size()), s);
}
inline void TiffBuilder::entry_long(uint16_t tag, std::vector<uint32_t> v) {
  std::string s;
  for (auto x : v) put32(s, x);
  add(tag, 4, uint32_t(v.size()), s);
}
inline void TiffBuilder::entry_byte(uint16_t tag, std::vector<uint8_t> v) {
  add(tag, 1, uint32_t(v.size()), std::string(v.begin(), v.end()));
}
// The count includes the closing NUL, which TIFF demands for text: "AB" is stored as 3 bytes.
inline void TiffBuilder::entry_ascii(uint16_t tag, const std::string& s) { add(tag, 2, uint32_t(s.size() + 1), s + '\0'); }
inline void TiffBuilder::entry_rational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v, bool is_signed) {
  std::string s;
  for (auto [n, d] : v) {
    put32(s, uint32_t(n));
    put32(s, uint32_t(d));
  }
  add(tag, is_signed ? 10 : 5, uint32_t(v.size()), s);
}
inline void TiffBuilder::next_ifd() { ifds_.emplace_back(); }

inline std::string TiffBuilder::build() const {
  // Layout: header, data area, then each directory with its out-of-line values after it.
  std::string out = "II";
  put16(out, 42);
  std::string data = data_;
  if (data.size() % 2) data.push_back('\0');
  uint32_t pos = 8 + uint32_t(data.size());
  put32(out, pos);
  out += data;
  for (size_t i = 0; i < ifds_.size(); ++i) {
    auto entries = ifds_[i];
    // TIFF wants the entries of a directory in ascending tag order; sorting here lets callers add
    // them in whatever order reads best.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Two bytes for the entry count, 12 per entry and 4 for the link to the next directory: 4
    // entries take 54 bytes. Out-of-line values start right behind that.
    const uint32_t dir_size = 2 + 12 * uint32_t(entries.size()) + 4;
    uint32_t extra_pos = pos + dir_size;
    std::string dir, extra;
    put16(dir, uint16_t(entries.size()));
    for (const auto& e : entries) {
      put16(dir, e.tag);
      put16(dir, e.type);
      put32(dir, e.count);
      // A value of up to 4 bytes lives in the entry itself, filled up with zeros; a longer one,
      // such as a single 8-byte rational, is replaced by its offset in the file.
      if (e.value.size() <= 4) {
        std::string v = e.value;
        v.resize(4, '\0');
        dir += v;
      } else {
        put32(dir, extra_pos + uint32_t(extra.size()));
        extra += e.value;
        // Keeps the next out-of-line value, and the directory after this one, on an even offset.
        if (extra.size() % 2) extra.push_back('\0');
      }
    }
    // The next directory begins where this one's values end; 0 closes the chain.
    const uint32_t next = i + 1 < ifds_.size() ? extra_pos + uint32_t(extra.size()) : 0;
    put32(dir, next);
    out += dir + extra;
    pos = next;
  }
  return out;
}

inline std::string tiny_dng(int w, int h, const std::string& preview) {
  std::string pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red sits on even rows and columns, blue on odd ones, green on the rest. This must agree
      // with the pattern bytes {0, 1, 1, 2} written below.
      const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
      // Red rises to the right and blue downwards from 20000, green stays at 30000. With w = 64
      // the last red column, x = 62, gets 20000 + 29062 = 49062, so the samples stay below the
      // white level of 65535.
      const uint32_t base = red ? 20000 + 30000u * x / w : blue ? 20000 + 30000u * y / h : 30000;
      put16(pixels, uint16_t(base));
    }
  TiffBuilder t;
  // The pixels go in first because the strip entry needs their offset.
  const uint32_t strip = t.add_data(pixels);
  t.entry_long(254, {0});
  t.entry_long(256, {uint32_t(w)});
  t.entry_long(257, {uint32_t(h)});
  t.entry_short(258, {16});
  t.entry_short(259, {1});
  t.entry_short(262, {32803});
  t.entry_ascii(271, "Lumenfold");
  t.entry_ascii(272, "Test Camera");
  t.entry_long(273, {strip});
  t.entry_short(274, {1});
  t.entry_short(277, {1});
  t.entry_long(278, {uint32_t(h)});
  t.entry_long(279, {uint32_t(pixels.size())});
  t.entry_short(284, {1});
  t.entry_short(33421, {2, 2});
  t.entry_byte(33422, {0, 1, 1, 2});
  t.entry_byte(50706, {1, 4, 0, 0});
  t.entry_byte(50707, {1, 1, 0, 0});
  t.entry_ascii(50708, "Lumenfold Test Camera");
  t.entry_long(50717, {65535});
  // A 3 x 3 identity matrix, row by row, as signed rationals.
  t.entry_rational(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, true);
  t.entry_rational(50728, {{1, 1}, {1, 1}, {1, 1}}, false);
  t.entry_short(50778, {21});
  if (!preview.empty()) {
    // The JPEG goes to the shared data area; the second directory merely points at it by offset
    // and length.
    const uint32_t at = t.add_data(preview);
    t.next_ifd();
    t.entry_long(254, {1});
    t.entry_short(259, {6});
    t.entry_long(513, {at});
    t.entry_long(514, {uint32_t(preview.size())});
  }
  return t.build();
}

inline std::string decode_jpeg_data_url(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (url.rfind(prefix, 0) != 0) return {};
  const std::string b64 = url.substr(prefix.size());
  std::string out(b64.size() / 4 * 3 + 3, '\0');
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is a multiple of 3 and the
  // '=' signs are taken off below: "QUI=" decodes to 3 bytes, less 1 is "AB".
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (n < 0) return {};
  size_t pad = 0;
  if (!b64.empty() && b64.back() == '=') ++pad;
  if (b64.size() > 1 && b64[b64.size() - 2] == '=') ++pad;
  out.resize(size_t(n) - pad);
  return out;
}

inline std::optional<std::pair<int, int>> jpeg_size(const std::string& j) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(j[i]); };
  if (j.size() < 4 || u(0) != 0xFF || u(1) != 0xD8) return std::nullopt;
  size_t i = 2;
  // The frame header is read up to i + 8, which this bound keeps inside the string.
  while (i + 9 < j.size()) {
    if (u(i) != 0xFF) return std::nullopt;
    const unsigned char m = u(i + 1);
    const size_t len = size_t(u(i + 2)) << 8 | u(i + 3);
    // C4, C8 and CC lie in the same range but do not start a frame, so they are skipped like other
    // segments.
    if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF))
      return std::make_pair(int(u(i + 7)) << 8 | u(i + 8), int(u(i + 5)) << 8 | u(i + 6));
    // The stored length covers its own two bytes but not the two of the marker: a length of 16
    // moves on by 18.
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace lf::test::media2
