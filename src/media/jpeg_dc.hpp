// The 1/8-scale picture of a plain JPEG from its DC coefficients alone: at that scale each 8x8
// block gives one pixel, so the AC coefficients are only skipped over, never dequantised or
// transformed. The pixels are the ones libjpeg's own 1/8 decode gives (its 1x1 inverse DCT,
// chroma doubling and colour tables).
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lf::media {

struct JpegSize {
  int width = 0, height = 0;
};

// The frame size of a JPEG this decoder takes, or nothing: it takes baseline (or extended
// sequential) Huffman JPEGs of 8-bit samples in one scan, grey or YCbCr with every component at
// full height and at full or half width, restart intervals allowed. Nothing as well for a header
// it does not fully understand (other markers, an Adobe colour transform, RGB component ids, a
// JFIF version libjpeg warns about) or any bad length or table. `incomplete` is set when `file`
// ended inside the header, so more of the file may decide.
std::optional<JpegSize> jpeg_dc_size(std::string_view file, bool* incomplete = nullptr);

struct DcPicture {
  int width = 0, height = 0, channels = 0;  // ceil(frame / 8); 1 (grey) or 3 (RGB)
  std::vector<unsigned char> pixels;        // rows of width x channels bytes
};

// Bytes after the file's own that decode_jpeg_dc may read (their values do not matter).
constexpr size_t kJpegDcSlack = 512;

// The picture, or nothing for any file `jpeg_dc_size` refuses and any stream that is damaged,
// ends early or holds anything libjpeg would warn about (a bad Huffman code, data missing
// before a marker, a wrong or misplaced restart marker, stray bytes before one). A picture of
// more than `max_pixels` is not decoded. The `size` bytes of the file are changed (the
// stuffing is taken out in place) and kJpegDcSlack readable bytes must follow them.
std::optional<DcPicture> decode_jpeg_dc(unsigned char* file, size_t size, unsigned long long max_pixels);

}  // namespace lf::media
