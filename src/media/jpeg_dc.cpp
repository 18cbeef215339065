// One unit on purpose (past 600 lines): the bit reader and Huffman steps are the decode's inner
// loop and must inline into the row decode, and the header's tables are built for them alone.
#include "media/jpeg_dc.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace lf::media {
namespace {

constexpr int kLookup = 12;      // stream bits looked up at once
constexpr int kMaxDimension = 65500;  // libjpeg refuses larger frames
constexpr size_t kNone = static_cast<size_t>(-1);

struct HuffTable {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t symbols[256] = {};
};

// A table ready for decoding. The next kLookup bits index `single` (the symbol they begin with)
// and, for AC, `fast`: the run of whole symbols they begin with, as the bits to skip (codes and
// magnitudes) | the coefficient index step << 5 | an end of block (1 << 11). 0 in either: a
// code longer than the window.
struct Decoding {
  std::array<uint16_t, 1 << kLookup> fast{};    // AC only
  std::array<uint16_t, 1 << kLookup> single{};  // the one symbol: code length | symbol << 8
  int32_t maxcode[17] = {};
  int32_t offset[17] = {};
  uint8_t symbols[256] = {};
};

// The canonical codes in symbol order (`sizes` ends with a 0), checked as libjpeg checks them:
// no overrun of the code space, no DC magnitude size above 15.
bool canonical(const HuffTable& t, bool dc, int (&sizes)[257], uint32_t (&codes)[256], int& n) {
  n = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < t.counts[l]; ++i) sizes[n++] = l;
  sizes[n] = 0;
  uint32_t code = 0;
  for (int p = 0, si = sizes[0]; sizes[p];) {
    while (sizes[p] == si) codes[p++] = code++;
    if (code >= (1u << si)) return false;
    code <<= 1;
    ++si;
  }
  if (dc)
    for (int p = 0; p < n; ++p)
      if (t.symbols[p] > 15) return false;
  return true;
}

bool derive(const HuffTable& t, bool dc, Decoding& d) {
  int sizes[257];
  uint32_t codes[256];
  int n = 0;
  if (!canonical(t, dc, sizes, codes, n)) return false;
  for (int l = 1, p = 0; l <= 16; ++l) {
    if (!t.counts[l]) {
      d.maxcode[l] = -1;
      continue;
    }
    d.offset[l] = p - static_cast<int32_t>(codes[p]);
    p += t.counts[l];
    d.maxcode[l] = static_cast<int32_t>(codes[p - 1]);
  }
  std::memcpy(d.symbols, t.symbols, sizeof d.symbols);
  for (int p = 0; p < n && sizes[p] <= kLookup; ++p) {
    const uint32_t lo = codes[p] << (kLookup - sizes[p]), hi = lo + (1u << (kLookup - sizes[p]));
    for (uint32_t c = lo; c < hi; ++c) d.single[c] = static_cast<uint16_t>(sizes[p] | t.symbols[p] << 8);
  }
  if (dc) return true;
  // AC: as many whole symbols as the window holds, up to and with an end of block.
  constexpr uint32_t kMask = (1u << kLookup) - 1;
  for (uint32_t w = 0; w <= kMask; ++w) {
    int pos = 0, step = 0, bits = 0;
    bool eob = false;
    for (int count = 0;; ++count) {
      // The code at `pos`, if it ends inside the window (the bits shifted in are not the stream's).
      const uint16_t e = d.single[(w << pos) & kMask];
      const int l = e & 0xFF;
      if (!e || l > kLookup - pos) break;
      const int run = e >> 12, size = e >> 8 & 15;
      if (!size && run != 15) {
        bits += l, eob = true;
        break;
      }
      const int len = l + size, next = size ? run + 1 : 16;
      // Only the first symbol's magnitude bits may lie past the window (they are skipped unseen).
      if ((count > 0 && pos + len > kLookup) || step + next > 63) break;
      bits += len, step += next, pos += len;
    }
    if (bits) d.fast[w] = static_cast<uint16_t>(bits | step << 5 | (eob ? 1 << 11 : 0));
  }
  return true;
}

// MSB-first bits of a segment without its stuffing; the top `n` bits of `acc` are the next
// ones, at least 56 after a refill. It reads up to 8 bytes ahead.
struct Bits {
  const uint8_t* start;
  const uint8_t* p;
  uint64_t acc = 0;
  int n = 0;

  explicit Bits(const uint8_t* s) : start(s), p(s) {}
  void refill() {
    uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= __builtin_bswap64(w) >> n;
    p += (63 - n) >> 3;
    n |= 56;
  }
  void skip(int k) {
    acc <<= k;
    n -= k;
  }
  uint64_t consumed() const { return static_cast<uint64_t>(p - start) * 8 - static_cast<uint64_t>(n); }
};

// The symbol of a code longer than the window, or -1 for one the table does not have.
int long_symbol(const Decoding& d, Bits& b) {
  for (int l = kLookup + 1; l <= 16; ++l) {
    const auto code = static_cast<int32_t>(b.acc >> (64 - l));
    if (code <= d.maxcode[l]) {
      b.skip(l);
      return d.symbols[(d.offset[l] + code) & 0xFF];
    }
  }
  return -1;
}

// Natural order of the zig-zag positions; a run past the last one lands on it, as in libjpeg.
constexpr uint8_t kNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

int32_t extend(uint32_t v, int s) { return static_cast<int32_t>(v < (1u << (s - 1)) ? v - ((1u << s) - 1) : v); }

// The next symbol (after a refill), or -1 for a code the table does not have.
inline int next_symbol(const Decoding& d, Bits& b) {
  b.refill();
  if (const uint16_t e = d.single[b.acc >> (64 - kLookup)]) {
    b.skip(e & 0xFF);
    return e >> 8;
  }
  return long_symbol(d, b);
}

// A block's DC difference, added to `pred` (wrapping as libjpeg's sum does). False on a bad code.
inline bool add_dc(Bits& b, const Decoding& dc, int32_t& pred) {
  const int s = next_symbol(dc, b);
  if (s < 0) return false;
  if (s) {
    const auto v = static_cast<uint32_t>(b.acc >> (64 - s));
    b.skip(s);
    pred = static_cast<int32_t>(static_cast<uint32_t>(pred) + static_cast<uint32_t>(extend(v, s)));
  }
  return true;
}

// One block: its DC difference added to `pred`, its AC coefficients skipped. The index steps
// as libjpeg's do, so a run past the last coefficient ends the block as there. False on a bad code.
inline bool skip_block(Bits& b, const Decoding& dc, const Decoding& ac, int32_t& pred) {
  if (!add_dc(b, dc, pred)) return false;
  for (int k = 1;;) {
    b.refill();
    const uint16_t e = ac.fast[b.acc >> (64 - kLookup)];
    const int step = e >> 5 & 63;
    if (e & (1 << 11) ? k + step < 64 : e && k + step <= 64) {
      b.skip(e & 31);
      if (e & (1 << 11)) return true;
      k += step;
      if (k >= 64) return true;
      continue;
    }
    // Near the block's end, or a long code: one symbol.
    const int sym = next_symbol(ac, b);
    if (sym < 0) return false;
    const int run = sym >> 4, size = sym & 15;
    if (size) {
      b.skip(size);
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      return true;
    }
    if (k >= 64) return true;
  }
}

// One block with its coefficients kept (natural order, not dequantised), for the components
// libjpeg decodes at 2x2 samples a block. False on a bad code.
bool read_block(Bits& b, const Decoding& dc, const Decoding& ac, int32_t& pred, int16_t (&coef)[64]) {
  std::fill(coef, coef + 64, int16_t{0});
  if (!add_dc(b, dc, pred)) return false;
  coef[0] = static_cast<int16_t>(pred);
  for (int k = 1; k < 64; ++k) {
    const int sym = next_symbol(ac, b);
    if (sym < 0) return false;
    const int run = sym >> 4, size = sym & 15;
    if (size) {
      k += run;
      const auto v = static_cast<uint32_t>(b.acc >> (64 - size));
      b.skip(size);
      coef[kNatural[k]] = static_cast<int16_t>(extend(v, size));
    } else if (run == 15) {
      k += 15;
    } else {
      break;
    }
  }
  return true;
}

// libjpeg's range limit after an inverse DCT (it wraps beyond its range).
uint8_t idct_limit(int64_t x) { return static_cast<uint8_t>(std::clamp<int64_t>(((x + 512) & 1023) - 512 + 128, 0, 255)); }

// libjpeg's reduced 2x2 inverse DCT (13-bit constants, 2 extra bits between the passes).
void idct_2x2(const int16_t (&coef)[64], const uint16_t* q, uint8_t* out, size_t stride) {
  auto dq = [&](int i) { return int64_t{coef[i]} * static_cast<int16_t>(q[i]); };
  int32_t ws[16] = {};
  for (int col : {0, 1, 3, 5, 7}) {
    const int64_t even = dq(col) * (1 << 15);
    const int64_t odd = dq(56 + col) * -5906 + dq(40 + col) * 6967 + dq(24 + col) * -10426 + dq(8 + col) * 29692;
    ws[col] = static_cast<int32_t>((even + odd + (1 << 12)) >> 13);
    ws[8 + col] = static_cast<int32_t>((even - odd + (1 << 12)) >> 13);
  }
  for (int row = 0; row < 2; ++row) {
    const int32_t* w = ws + 8 * row;
    const int64_t even = int64_t{w[0]} * (1 << 15);
    const int64_t odd = int64_t{w[7]} * -5906 + int64_t{w[5]} * 6967 + int64_t{w[3]} * -10426 + int64_t{w[1]} * 29692;
    out[row * stride] = idct_limit((even + odd + (1 << 19)) >> 20);
    out[row * stride + 1] = idct_limit((even - odd + (1 << 19)) >> 20);
  }
}

struct Component {
  int id = 0, h = 1, v = 1, tq = 0, td = 0, ta = 0;
  int scale = 1;  // samples across and down a block at 1/8: 2 for half-size chroma of both sides
};

struct Header {
  int width = 0, height = 0, count = 0;
  Component comp[3];
  int scan[3] = {};  // the frame component of each scan position
  HuffTable dc[4], ac[4];
  uint16_t q[4][64] = {};  // each table's steps, natural order
  bool q_defined[4] = {};
  int restart = 0;
  size_t data = 0;  // the first entropy-coded byte
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool parse_sof(const uint8_t* s, size_t n, Header& h) {
  if (n < 6 || s[0] != 8) return false;
  h.height = be16(s + 1);
  h.width = be16(s + 3);
  h.count = s[5];
  if (h.width <= 0 || h.height <= 0 || h.width > kMaxDimension || h.height > kMaxDimension) return false;
  if ((h.count != 1 && h.count != 3) || n != 6 + 3 * static_cast<size_t>(h.count)) return false;
  for (int c = 0; c < h.count; ++c) {
    const uint8_t* p = s + 6 + 3 * c;
    Component& k = h.comp[c];
    k.id = p[0], k.h = p[1] >> 4, k.v = p[1] & 15, k.tq = p[2];
    if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4 || k.tq > 3) return false;
    for (int o = 0; o < c; ++o)
      if (h.comp[o].id == k.id) return false;
  }
  return true;
}

bool parse_dht(const uint8_t* s, size_t n, Header& h) {
  while (n > 16) {
    const int cls = s[0] >> 4, slot = s[0] & 15;
    if (cls > 1 || slot > 3) return false;
    HuffTable& t = cls ? h.ac[slot] : h.dc[slot];
    size_t total = 0;
    for (int l = 1; l <= 16; ++l) total += t.counts[l] = s[l];
    n -= 17, s += 17;
    if (total > 256 || total > n) return false;
    std::memset(t.symbols, 0, sizeof t.symbols);
    std::memcpy(t.symbols, s, total);
    t.defined = true;
    n -= total, s += total;
  }
  return n == 0;
}

bool parse_dqt(const uint8_t* s, size_t n, Header& h) {
  while (n > 0) {
    const int precision = s[0] >> 4, slot = s[0] & 15;
    const size_t size = precision == 0 ? 64 : precision == 1 ? 128 : 0;
    if (!size || slot > 3 || n < 1 + size) return false;
    for (int i = 0; i < 64; ++i) h.q[slot][kNatural[i]] = precision ? be16(s + 1 + 2 * i) : s[1 + i];
    h.q_defined[slot] = true;
    n -= 1 + size, s += 1 + size;
  }
  return true;
}

bool parse_sos(const uint8_t* s, size_t n, Header& h) {
  if (n < 1 || s[0] != h.count || n != 4 + 2 * static_cast<size_t>(h.count)) return false;
  bool used[3] = {};
  for (int i = 0; i < h.count; ++i) {
    const uint8_t* p = s + 1 + 2 * i;
    int c = 0;
    while (c < h.count && h.comp[c].id != p[0]) ++c;
    // libjpeg refuses a scan listing the components out of the frame's order ("Invalid
    // component ID"), so the thumbnail must not show such a file either.
    if (c == h.count || used[c] || c != i) return false;
    used[c] = true;
    h.scan[i] = c;
    Component& k = h.comp[c];
    k.td = p[1] >> 4, k.ta = p[1] & 15;
    if (k.td > 3 || k.ta > 3 || !h.dc[k.td].defined || !h.ac[k.ta].defined || !h.q_defined[k.tq]) return false;
  }
  const uint8_t* tail = s + 1 + 2 * h.count;
  return tail[0] == 0 && tail[1] == 63 && tail[2] == 0;  // the whole spectrum, no successive approximation
}

// Up to the first entropy-coded byte; false for anything this decoder leaves to libjpeg.
bool parse_header(std::string_view file, Header& h, bool& incomplete) {
  incomplete = false;
  const auto* f = reinterpret_cast<const uint8_t*>(file.data());
  const size_t size = file.size();
  if (size < 2) return incomplete = true, false;
  if (f[0] != 0xFF || f[1] != 0xD8) return false;
  bool frame = false;
  for (size_t i = 2;;) {
    if (i >= size) return incomplete = true, false;
    if (f[i] != 0xFF) return false;  // stray bytes between segments: libjpeg warns
    while (i < size && f[i] == 0xFF) ++i;
    if (i + 3 > size) return incomplete = true, false;
    const int marker = f[i];
    const size_t len = be16(f + i + 1);
    if (len < 2) return false;
    if (i + 1 + len > size) return incomplete = true, false;
    const uint8_t* s = f + i + 3;
    const size_t n = len - 2;
    i += 1 + len;
    switch (marker) {
      case 0xC0:
      case 0xC1:
        if (frame || !parse_sof(s, n, h)) return false;
        frame = true;
        break;
      case 0xC4:
        if (!parse_dht(s, n, h)) return false;
        break;
      case 0xDB:
        if (!parse_dqt(s, n, h)) return false;
        break;
      case 0xDD:
        if (n != 2) return false;
        h.restart = be16(s);
        break;
      case 0xE0:  // a JFIF version other than 1.x draws a warning
        if (n >= 14 && std::memcmp(s, "JFIF", 5) == 0 && s[5] != 1) return false;
        break;
      case 0xEE:  // an Adobe marker may say the samples are not YCbCr
        return false;
      case 0xDA:
        if (!frame || !parse_sos(s, n, h)) return false;
        h.data = i;
        return true;
      default:
        if ((marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE) break;
        return false;  // progressive, arithmetic, lossless, hierarchical or out of place
    }
  }
}

// The rules on top of the header's own: sound Huffman tables; grey, or YCbCr (not RGB by its
// ids) where every component has the full height and the full or half width (one sample a
// block at 1/8, doubled across for half width), or half of both (2x2 samples a block).
bool supported(const Header& h) {
  if (h.count == 3 && h.comp[0].id == 'R' && h.comp[1].id == 'G' && h.comp[2].id == 'B') return false;
  for (int c = 0; c < h.count; ++c) {
    int sizes[257], n;
    uint32_t codes[256];
    if (!canonical(h.dc[h.comp[c].td], true, sizes, codes, n) || !canonical(h.ac[h.comp[c].ta], false, sizes, codes, n))
      return false;
  }
  if (h.count == 1) return true;
  int max_h = 1, max_v = 1, blocks = 0;
  for (int c = 0; c < h.count; ++c) {
    max_h = std::max(max_h, h.comp[c].h);
    max_v = std::max(max_v, h.comp[c].v);
    blocks += h.comp[c].h * h.comp[c].v;
  }
  if (blocks > 10) return false;
  for (int c = 0; c < h.count; ++c) {
    const Component& k = h.comp[c];
    const bool one_sample = k.v == max_v && (k.h == max_h || k.h * 2 == max_h);
    if (!one_sample && !(k.h * 2 == max_h && k.v * 2 == max_v)) return false;
  }
  return true;
}

// Takes the stuffing out of the entropy-coded bytes from `at` up to the next marker (FF 00,
// with any fill FFs before the 00, is one FF), moving them down in place; `len` is what is
// left. Answers where the marker's code byte is, or kNone when the file ends first. The bytes
// after those left are stale; a decode that reads into them reads past the segment and fails.
size_t unstuff(uint8_t* f, size_t size, size_t at, size_t& len) {
  uint8_t* out = f + at;
  const uint8_t* const begin = out;
  for (;;) {
    const void* ff = std::memchr(f + at, 0xFF, size - at);
    const size_t j = ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - f) : size;
    if (out != f + at) std::memmove(out, f + at, j - at);
    out += j - at;
    len = static_cast<size_t>(out - begin);
    if (!ff) return kNone;
    size_t m = j + 1;
    while (m < size && f[m] == 0xFF) ++m;
    if (m >= size) return kNone;
    if (f[m] != 0) return m;
    *out++ = 0xFF;
    at = m + 1;
  }
}

// libjpeg's 1x1 inverse DCT of a DC coefficient, with its range limit (which wraps beyond it).
uint8_t dc_sample(int32_t pred, uint16_t q0) {
  const int32_t dc = static_cast<int16_t>(pred) * static_cast<int32_t>(static_cast<int16_t>(q0));
  const int32_t v = ((((dc + 4) >> 3) + 512) & 1023) - 512 + 128;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// libjpeg's horizontal 2x upsampling at 1/8 scale: plain doubling (its smooth upsampling needs
// more than one sample per block).
void widen(const uint8_t* in, int n, uint8_t* out) {
  for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

// libjpeg's YCbCr to RGB tables (16 fraction bits).
struct ColourTables {
  int cr_r[256], cb_b[256];
  int32_t cr_g[256], cb_g[256];
  ColourTables() {
    auto fix = [](double x) { return static_cast<int32_t>(x * 65536 + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int32_t x = i - 128;
      cr_r[i] = (fix(1.40200) * x + 32768) >> 16;
      cb_b[i] = (fix(1.77200) * x + 32768) >> 16;
      cr_g[i] = -fix(0.71414) * x;
      cb_g[i] = -fix(0.34414) * x + 32768;
    }
  }
};

uint8_t limit(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

std::optional<JpegSize> jpeg_dc_size(std::string_view file, bool* incomplete) {
  Header h;
  bool short_file = false;
  const bool ok = parse_header(file, h, short_file) && supported(h);
  if (incomplete) *incomplete = short_file;
  if (!ok) return std::nullopt;
  return JpegSize{h.width, h.height};
}

// The decode's state between rows: the header, the tables and one MCU row of samples.
struct JpegDcRows::State {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  Header h;
  Component one[3];
  int max_h = 1, max_v = 1, mcus_x = 0, mcus_y = 0, width = 0, height = 0;
  std::unique_ptr<Decoding> dc_slot[4], ac_slot[4];  // each table once, however many share it
  const Decoding *dc[3] = {}, *ac[3] = {};
  std::vector<uint8_t> plane[3];  // the current MCU row: max_v sample rows of each component
  size_t plane_w[3] = {};
  std::vector<uint8_t> wide[3], out;
  size_t at = 0, len = 0, marker = kNone;  // the segment being read, and the marker after it
  Bits bits{nullptr};
  int32_t pred[3] = {};
  int todo = 0, next_rst = 0;
  int mcu_row = 0, row = 0, in_mcu_row = 0;  // MCU rows decoded, rows handed out, of them in this MCU row
  bool failed = false;

  bool open(uint8_t* file, size_t file_size, unsigned long long max_pixels);
  bool decode_mcu_row();
  const uint8_t* next_row();
};

bool JpegDcRows::State::open(uint8_t* file, size_t file_size, unsigned long long max_pixels) {
  bytes = file, size = file_size;
  bool short_file = false;
  if (!parse_header(std::string_view(reinterpret_cast<const char*>(file), size), h, short_file) || !supported(h))
    return false;
  width = (h.width + 7) / 8, height = (h.height + 7) / 8;
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > max_pixels) return false;
  for (int c = 0; c < h.count; ++c) max_h = std::max(max_h, h.comp[c].h), max_v = std::max(max_v, h.comp[c].v);
  // One component is one block per MCU, whatever its sampling factors say.
  std::copy(h.comp, h.comp + 3, one);
  if (h.count == 1) one[0].h = one[0].v = max_h = max_v = 1;
  for (int c = 0; c < h.count; ++c) one[c].scale = one[c].h * 2 == max_h && one[c].v * 2 == max_v ? 2 : 1;
  mcus_x = (h.width + 8 * max_h - 1) / (8 * max_h), mcus_y = (h.height + 8 * max_v - 1) / (8 * max_v);
  uint64_t blocks = 0;
  for (int c = 0; c < h.count; ++c) blocks += static_cast<uint64_t>(one[c].h * one[c].v);
  blocks *= static_cast<uint64_t>(mcus_x) * static_cast<uint64_t>(mcus_y);
  // Every block takes two bits at least: a shorter stream is cut off.
  if (blocks / 4 > size - h.data) return false;
  for (int c = 0; c < h.count; ++c) {
    for (auto [slots, tables, slot, is_dc] :
         {std::tuple(dc_slot, h.dc, one[c].td, true), std::tuple(ac_slot, h.ac, one[c].ta, false)})
      if (!slots[slot]) {
        slots[slot] = std::make_unique<Decoding>();
        if (!derive(tables[slot], is_dc, *slots[slot])) return false;
      }
    dc[c] = dc_slot[one[c].td].get(), ac[c] = ac_slot[one[c].ta].get();
    plane_w[c] = static_cast<size_t>(mcus_x * one[c].h * one[c].scale);
    plane[c].resize(plane_w[c] * static_cast<size_t>(max_v));
  }
  if (h.count == 3) out.resize(static_cast<size_t>(width) * 3);
  at = h.data;
  marker = unstuff(bytes, size, at, len);
  if (marker == kNone) return false;
  bits = Bits(bytes + at);
  todo = h.restart;
  return true;
}

bool JpegDcRows::State::decode_mcu_row() {
  int16_t coef[64];
  for (int mx = 0; mx < mcus_x; ++mx) {
    if (h.restart && todo == 0) {
      // The interval is over: only its padding bits may be left, then the next restart marker.
      if (len * 8 - bits.consumed() >= 8 || bytes[marker] != 0xD0 + next_rst) return false;
      next_rst = (next_rst + 1) & 7;
      at = marker + 1;
      marker = unstuff(bytes, size, at, len);
      if (marker == kNone) return false;
      bits = Bits(bytes + at);
      std::fill(pred, pred + 3, 0);
      todo = h.restart;
    }
    for (int i = 0; i < h.count; ++i) {
      const int c = h.scan[i];
      const Component& k = one[c];
      const size_t stride = plane_w[c];
      for (int by = 0; by < k.v; ++by)
        for (int bx = 0; bx < k.h; ++bx) {
          const auto x = static_cast<size_t>(mx * k.h + bx), y = static_cast<size_t>(by);
          // A block reads less than kJpegDcSlack bytes, so the check after it is in time.
          if (k.scale == 1) {
            if (!skip_block(bits, *dc[c], *ac[c], pred[c]) || bits.consumed() > len * 8) return false;
            plane[c][y * stride + x] = dc_sample(pred[c], h.q[k.tq][0]);
          } else {
            if (!read_block(bits, *dc[c], *ac[c], pred[c], coef) || bits.consumed() > len * 8) return false;
            idct_2x2(coef, h.q[k.tq], plane[c].data() + 2 * y * stride + 2 * x, stride);
          }
        }
    }
    --todo;
  }
  ++mcu_row;
  return true;
}

const uint8_t* JpegDcRows::State::next_row() {
  if (failed || row >= height) return nullptr;
  if (row == 0 || in_mcu_row == max_v) {
    if (mcu_row >= mcus_y || !decode_mcu_row()) {
      failed = true;
      return nullptr;
    }
    in_mcu_row = 0;
  }
  const size_t y = static_cast<size_t>(in_mcu_row++);
  ++row;
  const size_t w = static_cast<size_t>(width);
  if (h.count == 1) return plane[0].data() + y * plane_w[0];
  static const ColourTables t;
  const uint8_t* in[3];
  for (int c = 0; c < 3; ++c) {
    in[c] = plane[c].data() + y * plane_w[c];
    if (one[c].h * one[c].scale == max_h) continue;
    // The samples the component really has, not the MCU padding: ceil(width / 16).
    const int n = (h.width * one[c].h + 8 * max_h - 1) / (8 * max_h);
    wide[c].resize(2 * static_cast<size_t>(n));
    widen(in[c], n, wide[c].data());
    in[c] = wide[c].data();
  }
  uint8_t* o = out.data();
  for (size_t x = 0; x < w; ++x, o += 3) {
    const int Y = in[0][x], cb = in[1][x], cr = in[2][x];
    o[0] = limit(Y + t.cr_r[cr]);
    o[1] = limit(Y + ((t.cb_g[cb] + t.cr_g[cr]) >> 16));
    o[2] = limit(Y + t.cb_b[cb]);
  }
  return out.data();
}

JpegDcRows::JpegDcRows() = default;
JpegDcRows::~JpegDcRows() = default;

bool JpegDcRows::open(unsigned char* file, size_t size, unsigned long long max_pixels) {
  state_ = std::make_unique<State>();
  if (state_->open(file, size, max_pixels)) return true;
  state_.reset();
  return false;
}
int JpegDcRows::width() const { return state_ ? state_->width : 0; }
int JpegDcRows::height() const { return state_ ? state_->height : 0; }
int JpegDcRows::channels() const { return state_ ? state_->h.count : 0; }
const unsigned char* JpegDcRows::next_row() { return state_ ? state_->next_row() : nullptr; }

std::optional<DcPicture> decode_jpeg_dc(unsigned char* file, size_t size, unsigned long long max_pixels) {
  JpegDcRows rows;
  if (!rows.open(file, size, max_pixels)) return std::nullopt;
  DcPicture pic;
  pic.width = rows.width(), pic.height = rows.height(), pic.channels = rows.channels();
  const size_t stride = static_cast<size_t>(pic.width) * static_cast<size_t>(pic.channels);
  pic.pixels.resize(stride * static_cast<size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) {
    const unsigned char* row = rows.next_row();
    if (!row) return std::nullopt;
    std::memcpy(pic.pixels.data() + static_cast<size_t>(y) * stride, row, stride);
  }
  return pic;
}

}  // namespace lf::media
