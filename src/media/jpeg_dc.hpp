// The 1/8-scale picture of a plain JPEG from its DC coefficients alone: at that scale each 8x8
// block gives one pixel, so the AC coefficients are only skipped over, never dequantised or
// transformed. The pixels are the ones libjpeg's own 1/8 decode gives (its 1x1 inverse DCT,
// chroma doubling and colour tables).
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lf::media {

struct JpegSize {
  int width = 0, height = 0;
};

// The frame size of a JPEG this decoder takes, or nothing: it takes baseline (or extended
// sequential) Huffman JPEGs of 8-bit samples in one scan, grey or YCbCr with each component at
// full height and full or half width, or at half of both (4:4:4, 4:2:2, 4:2:0), restart
// intervals allowed. Nothing as well for a header
// it does not fully understand (other markers, an Adobe colour transform, RGB component ids, a
// JFIF version libjpeg warns about) or any bad length or table. `incomplete` is set when `file`
// ended inside the header, so more of the file may decide.
std::optional<JpegSize> jpeg_dc_size(std::string_view file, bool* incomplete = nullptr);

struct DcPicture {
  int width = 0, height = 0, channels = 0;  // ceil(frame / 8); 1 (grey) or 3 (RGB)
  std::vector<unsigned char> pixels;        // rows of width x channels bytes
};

// Bytes after the file's own that the decode may read (their values do not matter).
constexpr size_t kJpegDcSlack = 512;

// The picture's rows, decoded as they are asked for (one MCU row of samples is held).
class JpegDcRows {
 public:
  JpegDcRows();
  ~JpegDcRows();
  // False for any file `jpeg_dc_size` refuses, a picture of more than `max_pixels`, or a
  // stream shorter than its blocks can be. The `size` bytes of the file are changed (the
  // stuffing is taken out in place), kJpegDcSlack readable bytes must follow them, and they
  // must outlive the rows.
  bool open(unsigned char* file, size_t size, unsigned long long max_pixels);
  int width() const;     // ceil(frame / 8)
  int height() const;
  int channels() const;  // 1 (grey) or 3 (RGB)
  // The next row (width x channels bytes, valid until the next call), or nullptr after the
  // last one or when the stream is damaged, ends early or holds anything libjpeg would warn
  // about (a bad Huffman code, data missing before a marker, a wrong or misplaced restart
  // marker, stray bytes before one); then no more rows come.
  const unsigned char* next_row();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole picture from JpegDcRows, or nothing where it gives no picture or stops early.
std::optional<DcPicture> decode_jpeg_dc(unsigned char* file, size_t size, unsigned long long max_pixels);

}  // namespace lf::media
