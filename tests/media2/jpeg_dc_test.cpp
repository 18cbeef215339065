// The DC-only 1/8 decode against libjpeg-turbo's own 1/8 decode of the same bytes.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include "media/jpeg_dc.hpp"
#include "media/jpeg_preview.hpp"
#include "media2_support.hpp"
#include "support/test_support.hpp"

using namespace lf::test;
using lf::media::DcPicture;

namespace {

// What a JPEG is written with.
struct Make {
  // The tests fill this with designated initializers, which must follow the order of declaration,
  // so a reordered field breaks their build.
  int w, h, components = 3;
  // Two luma blocks side by side for each chroma block make the default 4:2:2, with MCUs of 16x8
  // pixels. These factors are applied to three-component pictures not stored as RGB.
  int y_h = 2, y_v = 1;  // luma sampling; chroma is 1x1
  int quality = 90;
  // Restart interval counted in MCUs or in MCU rows; when restart_rows is above 0, libjpeg works
  // out the interval from it and the MCU count gives way.
  int restart_mcus = 0, restart_rows = 0;
  bool optimize = false, progressive = false, arithmetic = false, adobe = false, rgb = false;
};

// A picture with smooth parts and detail, so that every kind of Huffman code occurs.
std::string make_jpeg(const Make& m) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so the writer needs no way back from
  // one.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes libjpeg allocate the output with malloc and grow it as needed. The
  // pointer and length are final only after jpeg_finish_compress, and the buffer is the caller's
  // to free.
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = static_cast<JDIMENSION>(m.w);
  c.image_height = static_cast<JDIMENSION>(m.h);
  c.input_components = m.components;
  c.in_color_space = m.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space set, and overwrites the coding parameters, so every setting below has to
  // come after it.
  jpeg_set_defaults(&c);
  if (m.rgb) jpeg_set_colorspace(&c, JCS_RGB);
  jpeg_set_quality(&c, m.quality, TRUE);
  // The defaults would give 2x2 luma for YCbCr, so the wanted factors are written over them. Grey
  // and RGB pictures keep the factors the library chose.
  if (m.components == 3 && !m.rgb) {
    c.comp_info[0].h_samp_factor = m.y_h, c.comp_info[0].v_samp_factor = m.y_v;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  c.restart_interval = static_cast<unsigned>(m.restart_mcus);
  c.restart_in_rows = m.restart_rows;
  c.optimize_coding = m.optimize;
  c.arith_code = m.arithmetic;
  c.write_Adobe_marker = m.adobe;
  // Builds the scan script from the component count and colour space, so it follows their final
  // setting.
  if (m.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(m.w) * m.components);
  // A fixed start value makes the bytes the same on every run.
  uint32_t noise = 12345;
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x)
      for (int k = 0; k < m.components; ++k) {
        noise = noise * 1103515245u + 12345u;
        // A slow ramp that wraps at 256, which adds a hard edge here and there; the channels sit
        // 60 apart. With w = 640, x = 320 and y = 0 it is 127, 187 and 247.
        const int base = (x * 255 / m.w + y * 97 / m.h + k * 60) % 256;
        // Noise from -128 to 127 in every third 7x5 tile along a row. It takes the top byte
        // because the low bits of such a generator repeat after short periods.
        const int speck = (x / 7 + y / 5) % 3 == 0 ? static_cast<int>(noise >> 24) - 128 : 0;
        row[static_cast<size_t>(x) * m.components + k] = static_cast<JSAMPLE>(std::clamp(base + speck, 0, 255));
      }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), len);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

// The picture is to be used only when ok is set; warned can be set along with ok, when libjpeg
// patched over damaged data and carried on.
struct LibjpegDecode {
  bool ok = false, warned = false;
  DcPicture pic;
};

// The manager has to stay the first member: libjpeg hands back a pointer to it, and the handlers
// cast that to a Trap.
struct Trap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool warned;
};
// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in
// libjpeg_eighth.
[[noreturn]] void trap_exit(j_common_ptr c) { std::longjmp(reinterpret_cast<Trap*>(c->err)->jump, 1); }
// Level -1 is a warning about corrupt data, while 0 and above are trace messages. Neither is
// printed.
void trap_message(j_common_ptr c, int level) {
  if (level < 0) reinterpret_cast<Trap*>(c->err)->warned = true;
}

// libjpeg-turbo's own 1/8 decode, row by row as the preview reads it (nothing after the last row).
LibjpegDecode libjpeg_eighth(const std::string& bytes) {
  LibjpegDecode out;
  Trap trap{};
  jpeg_decompress_struct d{};
  // This fills in all the handlers, so the two replacements must come after it.
  d.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_exit;
  trap.mgr.emit_message = trap_message;
  jpeg_create_decompress(&d);
  // Reached a second time, with a non-zero value, when a fatal error jumps here; the result then
  // goes back with ok still false.
  if (setjmp(trap.jump)) {
    out.warned = trap.warned;
    jpeg_destroy_decompress(&d);
    return out;
  }
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  // One sample per 8x8 block, rounded up at the edges: a width of 1001 gives 126. The scale must
  // be set between reading the header and starting the decode.
  d.scale_num = 1;
  d.scale_denom = 8;
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  out.pic.width = static_cast<int>(d.output_width);
  out.pic.height = static_cast<int>(d.output_height);
  out.pic.channels = d.output_components;
  const size_t stride = static_cast<size_t>(out.pic.width) * out.pic.channels;
  out.pic.pixels.resize(stride * out.pic.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = out.pic.pixels.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &r, 1);
  }
  out.warned = trap.warned;
  out.ok = true;
  jpeg_destroy_decompress(&d);
  return out;
}

// Takes the bytes by value because the decoder needs a writable buffer with kJpegDcSlack more
// bytes behind the file. The true size is taken before the padding is added and is what the
// decoder is told.
std::optional<DcPicture> dc_decode(std::string bytes, unsigned long long max_pixels = 1ull << 32) {
  const size_t size = bytes.size();
  bytes.append(lf::media::kJpegDcSlack, '\x5A');  // what follows the file does not matter
  return lf::media::decode_jpeg_dc(reinterpret_cast<unsigned char*>(bytes.data()), size, max_pixels);
}

// The largest per-sample difference, or -1 when the sizes differ.
int max_difference(const DcPicture& a, const DcPicture& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
    return -1;
  int most = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return most;
}

// Where the first `marker` segment starts (its FF), or npos.
size_t segment(const std::string& jpeg, unsigned char marker) {
  // Starts behind the two SOI bytes and hops from segment to segment. The length is big-endian and
  // counts its own two bytes but not the marker, so a DQT of length 67 moves the position by 69.
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return std::string::npos;
    if (static_cast<unsigned char>(jpeg[i + 1]) == marker) return i;
    // Past the scan header comes entropy-coded data, which has no segment lengths to follow.
    if (static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) return std::string::npos;
    i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
  }
  return std::string::npos;
}

// High byte first, as JPEG stores numbers: 65000 is written as FD E8. The string must already
// reach at + 1.
void put_be16(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v & 0xFF);
}

}  // namespace

TEST(JpegDc, SamePixelsAsLibjpegAtOneEighth) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Sizes and restart intervals are picked to land off the MCU grid. A 4:2:0 width of 16 * 9 + 5 =
  // 149 needs ten MCUs, the last with 5 real pixel columns; a 4:2:2 width of 250 needs 16, so a
  // restart every 7 falls in the middle of a row.
  std::vector<Case> cases = {
      {"camera 24 MP, Y 2x1", read_file(fixture("camera/sony-alpha-6000.jpg"))},
      {"camera 4:2:0", read_file(fixture("camera/starfish.jpg"))},
      {"small camera Canon", read_file(fixture("camera/Canon.jpg"))},
      {"small camera Canon 1D", read_file(fixture("camera/Canon1DmkIII.jpg"))},
      {"small camera Sony", read_file(fixture("camera/Sony.jpg"))},
      {"small camera Nikon", read_file(fixture("camera/Nikon.jpg"))},
      {"small camera Apple", read_file(fixture("camera/Apple.jpg"))},
      {"4:2:0 (chroma at 2x2 a block)", make_jpeg({.w = 640, .h = 480, .y_h = 2, .y_v = 2})},
      {"4:2:0, odd size, restart every 5 MCUs",
       make_jpeg({.w = 16 * 9 + 5, .h = 16 * 4 + 11, .y_h = 2, .y_v = 2, .quality = 98, .restart_mcus = 5})},
      {"4:2:0, quality 100, own tables", make_jpeg({.w = 300, .h = 200, .y_h = 2, .y_v = 2, .quality = 100, .optimize = true})},
      {"grey", make_jpeg({.w = 1001, .h = 667, .components = 1})},
      {"grey with 2x2 factors", make_jpeg({.w = 200, .h = 120, .components = 1, .y_h = 2, .y_v = 2})},
      {"4:4:4, restart every MCU", make_jpeg({.w = 333, .h = 250, .y_h = 1, .quality = 95, .restart_mcus = 1})},
      {"4:2:2, restart every row", make_jpeg({.w = 1203, .h = 805, .quality = 85, .restart_rows = 1})},
      {"4:2:2, restart every 7 MCUs", make_jpeg({.w = 250, .h = 99, .restart_mcus = 7})},
      {"4:2:2, odd size", make_jpeg({.w = 8 * 16 + 9, .h = 8 * 5 + 3})},
      {"4:2:2, two chroma samples a row", make_jpeg({.w = 17, .h = 9})},
      {"4:2:2, one pixel", make_jpeg({.w = 1, .h = 1})},
      {"quality 100, own tables (long codes)", make_jpeg({.w = 400, .h = 300, .quality = 100, .optimize = true})},
      {"quality 20, own tables", make_jpeg({.w = 400, .h = 300, .y_h = 1, .quality = 20, .optimize = true})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const auto theirs = libjpeg_eighth(c.bytes);
    // If the reference itself were damaged or patched over, comparing with it would prove nothing.
    ASSERT_TRUE(theirs.ok && !theirs.warned);
    const auto size = lf::media::jpeg_dc_size(c.bytes);
    ASSERT_TRUE(size);
    // jpeg_dc_size gives the full size, not the reduced one: 149 becomes (149 + 7) / 8 = 19.
    EXPECT_EQ((size->width + 7) / 8, theirs.pic.width);
    const auto ours = dc_decode(c.bytes);
    ASSERT_TRUE(ours);
    EXPECT_LE(max_difference(*ours, theirs.pic), 1) << "-1: the sizes differ";
    // A limit one below the reduced picture's pixel count must be refused. For 17x9 the picture is
    // 3x2, so the limit is 5; for one pixel it is 0.
    EXPECT_FALSE(dc_decode(c.bytes, static_cast<unsigned long long>(theirs.pic.width) * theirs.pic.height - 1));
  }
}

// These files are valid, yet both the header check and the decode must turn them down, so that the
// caller can go to libjpeg instead.
TEST(JpegDc, LeavesOtherKindsToLibjpeg) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"4:4:0", make_jpeg({.w = 640, .h = 480, .y_h = 1, .y_v = 2})},
      {"progressive", make_jpeg({.w = 320, .h = 240, .progressive = true})},
      {"arithmetic", make_jpeg({.w = 320, .h = 240, .arithmetic = true})},
      {"Adobe marker", make_jpeg({.w = 320, .h = 240, .adobe = true})},
      {"RGB samples", make_jpeg({.w = 320, .h = 240, .rgb = true})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_FALSE(lf::media::jpeg_dc_size(c.bytes));
    EXPECT_FALSE(dc_decode(c.bytes));
  }
  // Those the preview still makes, through libjpeg.
  TempDir t;
  // Entry 1 is the progressive file, so the order of the table matters here.
  write_file(t / "p.jpg", cases[1].bytes);
  EXPECT_TRUE(lf::media::direct_jpeg_preview(t / "p.jpg", 300, 250000000));
}

TEST(JpegDc, RefusesBadHeaders) {
  // The restart interval is there so that the file has a DRI segment to damage.
  const std::string good = make_jpeg({.w = 96, .h = 64, .restart_mcus = 2});
  // The untouched file must decode, or the refusals below would say nothing about the changes.
  ASSERT_TRUE(dc_decode(good));
  const size_t sof = segment(good, 0xC0), dht = segment(good, 0xC4), dqt = segment(good, 0xDB),
               dri = segment(good, 0xDD), app0 = segment(good, 0xE0), sos = good.find("\xFF\xDA");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(dht, std::string::npos);
  ASSERT_NE(dqt, std::string::npos);
  ASSERT_NE(dri, std::string::npos);
  ASSERT_NE(app0, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  // Offsets count from a segment's FF, so +4 is the first byte after the length. In SOF that is
  // the precision, then height at +5, width at +7, and three bytes per component from +10: id,
  // sampling, quantization table. Its right length is 8 + 3 * 3 = 17, hence the tries with 16 and
  // 18.
  struct Case {
    std::string name;
    // Edits a copy of the good file in place, at offsets measured on the original. In DHT, +4 is
    // class and slot, +5 to +20 the counts, +21 the first symbol. The overrun case turns counts 0,
    // 1, 5 into 1, 1, 4: the total stays 6, so the length still fits, but the codes need 1/2 + 1/4
    // + 4/8 of the space, more than there is.
    std::function<void(std::string&)> change;
  } cases[] = {
      {"no SOI", [](std::string& s) { s[1] = '\xD9'; }},
      {"12-bit samples", [&](std::string& s) { s[sof + 4] = 12; }},
      {"zero width", [&](std::string& s) { put_be16(s, sof + 7, 0); }},
      {"too wide", [&](std::string& s) { put_be16(s, sof + 7, 65535); }},
      {"SOF length short", [&](std::string& s) { put_be16(s, sof + 2, 16); }},
      {"SOF length long", [&](std::string& s) { put_be16(s, sof + 2, 18); }},
      {"sampling factor 0", [&](std::string& s) { s[sof + 11] = 0x01; }},
      {"quant table 4", [&](std::string& s) { s[sof + 12] = 4; }},
      {"two components with one id", [&](std::string& s) { s[sof + 13] = s[sof + 10]; }},
      {"segment length 1", [&](std::string& s) { put_be16(s, dqt + 2, 1); }},
      {"segment past the end", [&](std::string& s) { put_be16(s, dqt + 2, 65535); }},
      {"DQT length off by one", [&](std::string& s) { put_be16(s, dqt + 2, 66); }},
      {"DQT precision 2", [&](std::string& s) { s[dqt + 4] = 0x20; }},
      {"DHT class 2", [&](std::string& s) { s[dht + 4] = 0x20; }},
      {"DHT slot 4", [&](std::string& s) { s[dht + 4] = 0x04; }},
      {"DHT counts past its length", [&](std::string& s) { s[dht + 5 + 15] = static_cast<char>(200); }},
      {"DHT code space overrun", [&](std::string& s) { s[dht + 5] = 1, s[dht + 7] = 4; }},  // 1 + 1 + 4 codes of 1, 2, 3 bits
      {"DHT length off by one", [&](std::string& s) { put_be16(s, dht + 2, (static_cast<unsigned char>(s[dht + 2]) << 8 | static_cast<unsigned char>(s[dht + 3])) - 1); }},
      {"DC size 16", [&](std::string& s) { s[dht + 5 + 16] = 16; }},
      {"DRI length 5", [&](std::string& s) { put_be16(s, dri + 2, 5); }},
      {"JFIF version 2", [&](std::string& s) { s[app0 + 9] = 2; }},
      {"stray byte before a segment", [&](std::string& s) { s.insert(dqt, 1, '\x01'); }},
      {"no frame before the scan", [&](std::string& s) { s[sof + 1] = '\xFE'; }},  // the frame turned comment
      {"second SOF", [&](std::string& s) { s.insert(sos, s.substr(sof, 19)); }},
      {"SOF2 progressive", [&](std::string& s) { s[sof + 1] = '\xC2'; }},
      {"DAC", [&](std::string& s) { s[dri + 1] = '\xCC'; }},
      {"scan of two components", [&](std::string& s) { s[sos + 4] = 2; }},
      {"scan component unknown", [&](std::string& s) { s[sos + 5] = 9; }},
      {"scan table 4", [&](std::string& s) { s[sos + 6] = 0x40; }},
      {"scan table undefined", [&](std::string& s) { s[sos + 6] = 0x22; }},
      {"spectral selection", [&](std::string& s) { s[sos + 12] = 1; }},
      {"successive approximation", [&](std::string& s) { s[sos + 13] = 0x10; }},
      {"scan length off", [&](std::string& s) { put_be16(s, sos + 2, 13); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.change(bad);
    // An edit that happened to write the value already there would test nothing.
    ASSERT_NE(bad, good);
    EXPECT_FALSE(lf::media::jpeg_dc_size(bad));
    EXPECT_FALSE(dc_decode(bad));
  }
  // A header cut short may be decided by more of the file.
  bool incomplete = false;
  // Cut inside the scan header: what is there is sound, so the answer is no for now, with
  // incomplete set.
  EXPECT_FALSE(lf::media::jpeg_dc_size(good.substr(0, sos + 5), &incomplete));
  EXPECT_TRUE(incomplete);
  // The scan header ends 14 bytes after its FF, and the size is known from there without any
  // picture data.
  EXPECT_TRUE(lf::media::jpeg_dc_size(good.substr(0, sos + 14), &incomplete));
  // A byte other than FF where a marker must start is wrong whatever follows, so reading more
  // could not help.
  EXPECT_FALSE(lf::media::jpeg_dc_size(good.substr(0, sof) + "\x01", &incomplete));
  EXPECT_FALSE(incomplete);
}

TEST(JpegDc, RefusesScanOutOfFrameOrderAsLibjpegDoes) {
  const std::string good = make_jpeg({.w = 96, .h = 64});
  const size_t sos = good.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  ASSERT_TRUE(libjpeg_eighth(good).ok);
  // Each pair is the component id and its tables; swapping two keeps the scan otherwise sound.
  const std::pair<int, int> swaps[] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& [a, b] : swaps) {
    SCOPED_TRACE(std::to_string(a) + " with " + std::to_string(b));
    std::string bad = good;
    // Pair a fills the two bytes from sos + 5 + 2a, so swapping 0 with 2 exchanges bytes 5 and 6
    // with bytes 9 and 10.
    std::swap_ranges(bad.begin() + sos + 5 + 2 * a, bad.begin() + sos + 7 + 2 * a, bad.begin() + sos + 5 + 2 * b);
    ASSERT_NE(bad, good);
    EXPECT_FALSE(libjpeg_eighth(bad).ok);
    EXPECT_FALSE(lf::media::jpeg_dc_size(bad));
    EXPECT_FALSE(dc_decode(bad));
  }
}

TEST(JpegDc, DamagedStreamsGiveNothing) {
  // 160x96 in 16x8 MCUs is 10 by 12, or 120 MCUs, so a restart every 3 gives 39 markers to work
  // with.
  const std::string good = make_jpeg({.w = 160, .h = 96, .restart_mcus = 3});
  // Two marker bytes and a scan header of length 12 for three components.
  const size_t data = good.find("\xFF\xDA") + 14;
  // Within the coded data a real FF byte is followed by a stuffed 00, so FF D0 and FF D1 can only
  // be restart markers.
  const size_t rst0 = good.find("\xFF\xD0", data), rst1 = good.find("\xFF\xD1", data);
  ASSERT_NE(rst1, std::string::npos);
  struct Case {
    std::string name;
    std::string bytes;
    // False for damage that libjpeg may pass over silently; the decoder under test must still
    // refuse it.
    bool libjpeg_faults = true;  // libjpeg, too, fails or warns
  } cases[] = {
      {"cut in the data, no marker after", good.substr(0, (data + good.size()) / 2)},
      {"cut in the data, end marker after", good.substr(0, (data + good.size()) / 2) + "\xFF\xD9"},
      {"no end marker", good.substr(0, good.size() - 2)},
      {"all bits set (no such code)", [&] {
         std::string s = good.substr(0, data);
         // FF 00 stands for one data byte of ones, and JPEG code tables keep the all-ones code
         // unused. The explicit length 2 is needed because the zero would otherwise end the
         // literal.
         for (int i = 0; i < 200; ++i) s += std::string("\xFF\x00", 2);
         return s + "\xFF\xD9";
       }()},
      {"restart markers swapped", [&] {
         std::string s = good;
         // Only the numbers in the markers change places, so the coded data stays intact and the
         // order alone is wrong.
         s[rst0 + 1] = '\xD1', s[rst1 + 1] = '\xD0';
         return s;
       }()},
      {"restart marker missing", good.substr(0, rst0) + good.substr(rst0 + 2)},
      // libjpeg drops them unseen when it has already read them into its bit buffer.
      {"stray bytes before a restart marker", good.substr(0, rst0) + "\x12\x34" + good.substr(rst0), false},
      {"frame much taller than its data", [&] {
         std::string s = good;
         // The height sits 5 bytes into SOF. The header stays valid, but the data runs out after
         // the original 96 lines.
         put_be16(s, segment(s, 0xC0) + 5, 65000);
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dc_decode(c.bytes));
    if (!c.libjpeg_faults) continue;
    const auto theirs = libjpeg_eighth(c.bytes);
    EXPECT_TRUE(!theirs.ok || theirs.warned);
  }
  // Row by row: the rows before the damage come, then none.
  std::string cut = cases[1].bytes;
  const size_t size = cut.size();
  cut.append(lf::media::kJpegDcSlack, '\0');
  lf::media::JpegDcRows rows;
  // Opening succeeds because the header is whole; the damage shows only when the rows are read.
  ASSERT_TRUE(rows.open(reinterpret_cast<unsigned char*>(cut.data()), size, 1ull << 32));
  int got = 0;
  while (rows.next_row()) ++got;
  EXPECT_GT(got, 0);
  EXPECT_LT(got, rows.height());
  // Once it has stopped, a further call must not start giving rows again.
  EXPECT_FALSE(rows.next_row());
}

// Mutated files, a fixed sequence of them: whatever the decoder takes, libjpeg decodes without
// a warning to the same pixels; nothing crashes or reads past the bytes it was given.
TEST(JpegDc, MutatedFilesNeverDecodeDifferently) {
  const std::string seeds[] = {
      make_jpeg({.w = 96, .h = 64, .restart_mcus = 3}),
      make_jpeg({.w = 72, .h = 40, .components = 1, .optimize = true}),
      make_jpeg({.w = 64, .h = 48, .y_h = 1, .quality = 100}),
      make_jpeg({.w = 80, .h = 48, .y_h = 2, .y_v = 2, .quality = 97, .restart_mcus = 2}),
  };
  // A fixed seed and plain remainders, not a library distribution, whose results may differ
  // between standard libraries, so a failing mutation can be repeated anywhere.
  std::mt19937 rng(20240611);
  int taken = 0, runs = 0;
  for (const auto& seed : seeds) {
    const size_t data = seed.find("\xFF\xDA");
    // runs goes on across the seeds, so mutation 1500 is seed 2 with i = 100.
    for (int i = 0; i < 700; ++i, ++runs) {
      std::string s = seed;
      // 0 cuts the file short, 1 overwrites bytes anywhere, 2 overwrites bytes from the scan
      // header on, and 3 flips single bits in that same range.
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        // The new length can be 0, so the empty file is covered too.
        s.resize(rng() % s.size());
      } else {
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < n; ++k) {
          // Mostly in the entropy-coded data, sometimes in the header.
          const size_t at = kind == 1 ? rng() % s.size() : data + rng() % (s.size() - data);
          s[at] = static_cast<char>(kind == 3 ? s[at] ^ (1 << (rng() % 8)) : static_cast<int>(rng() % 256));
        }
      }
      const auto ours = dc_decode(s);
      // Refusing is a valid answer for a mutated file, even one libjpeg would decode; only what is
      // accepted gets compared.
      if (!ours) continue;
      ++taken;
      const auto theirs = libjpeg_eighth(s);
      ASSERT_TRUE(theirs.ok && !theirs.warned) << "mutation " << runs;
      ASSERT_LE(max_difference(*ours, theirs.pic), 1) << "mutation " << runs;
    }
  }
  EXPECT_GT(taken, 50);  // the comparison ran often enough to mean something
}

TEST(JpegDc, PreviewIsLibjpegsPictureScaledAndEncoded) {
  TempDir t;
  const std::string file = t / "shot.jpg";
  write_file(file, make_jpeg({.w = 2400, .h = 1600, .restart_rows = 2}));
  const auto theirs = libjpeg_eighth(read_file(file));
  ASSERT_TRUE(theirs.ok);
  const unsigned char* at = theirs.pic.pixels.data();
  const size_t stride = static_cast<size_t>(theirs.pic.width) * 3;
  // Each call hands out the current row and steps to the next, top to bottom, with no check at the
  // end, so it may be called at most once per row.
  const auto expected = lf::media::scale_and_encode(theirs.pic.width, theirs.pic.height, 3, 300, [&] {
    const unsigned char* row = at;
    at += stride;
    return row;
  });
  ASSERT_TRUE(expected);
  const auto preview = lf::media::direct_jpeg_preview(file, 300, 250000000);
  ASSERT_TRUE(preview);
  // Byte for byte, which is stricter than the difference of 1 the pixel comparisons allow.
  EXPECT_EQ(*preview, *expected);
  // 2400x1600 at one eighth is already 300x200, the size asked for.
  EXPECT_EQ(media2::jpeg_size(*preview), std::make_pair(300, 200));
}

// The buffer kept between previews (and readied at start) holds whatever the last file left in
// it: previews of files of other sizes, one after the other and at once, are each the file's own.
TEST(JpegDc, KeptBufferGivesEachFileItsOwnPreview) {
  TempDir t;
  struct Shot {
    std::string file, expected;
  };
  std::vector<Shot> shots;
  // At one eighth these are 300x200 and 306x50, so row length and row count both differ and
  // leftovers of one would not line up with the other.
  for (const Make& m : {Make{.w = 2400, .h = 1600, .restart_rows = 2}, Make{.w = 2448, .h = 400, .quality = 70}}) {
    Shot s{t / ("shot" + std::to_string(shots.size()) + ".jpg"), {}};
    write_file(s.file, make_jpeg(m));
    const auto theirs = libjpeg_eighth(read_file(s.file));
    ASSERT_TRUE(theirs.ok);
    const unsigned char* at = theirs.pic.pixels.data();
    const size_t stride = static_cast<size_t>(theirs.pic.width) * 3;
    s.expected = *lf::media::scale_and_encode(theirs.pic.width, theirs.pic.height, 3, 300, [&] {
      const unsigned char* row = at;
      at += stride;
      return row;
    });
    shots.push_back(s);
  }
  lf::media::warm_preview_route();
  // The files alternate, so each preview after the first follows one of the other size.
  for (int i = 0; i < 4; ++i) {
    const Shot& s = shots[static_cast<size_t>(i % 2)];
    EXPECT_EQ(lf::media::direct_jpeg_preview(s.file, 300, 250000000), s.expected) << "in turn " << i;
  }
  std::vector<std::thread> threads;
  // The threads only count mismatches; the check itself is made once, after they have all been
  // joined.
  std::atomic<int> wrong{0};
  for (int k = 0; k < 6; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 4; ++i) {
        // Even and odd threads begin with different files, so both sizes are likely to be in work
        // at the same time.
        const Shot& s = shots[static_cast<size_t>((k + i) % 2)];
        if (lf::media::direct_jpeg_preview(s.file, 300, 250000000) != s.expected) ++wrong;
      }
    });
  // The threads hold references to shots and wrong, so they must end before either is read for the
  // result or destroyed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
