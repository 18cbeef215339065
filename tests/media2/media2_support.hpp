// Helpers for the media tests: a tiny DNG and TIFF writer, data-URL decoding, JPEG sizes.
#pragma once
#include <cstdint>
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
  void entry_short(uint16_t tag, std::vector<uint16_t> v);
  void entry_long(uint16_t tag, std::vector<uint32_t> v);
  void entry_byte(uint16_t tag, std::vector<uint8_t> v);
  void entry_ascii(uint16_t tag, const std::string& s);
  void entry_rational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v, bool is_signed);
  // Closes the current directory and starts the next one in the chain.
  void next_ifd();
  std::string build() const;

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::string value;
  };
  void add(uint16_t tag, uint16_t type, uint32_t count, std::string value);
  std::vector<std::vector<Entry>> ifds_{{}};
  std::string data_;
};

// A w x h 16-bit RGGB DNG that LibRaw decodes (a smooth colour gradient).
std::string tiny_dng(int w, int h);

// The bytes of a data URL "data:image/jpeg;base64,..." (empty when it is not one).
std::string decode_jpeg_data_url(const std::string& url);

// Width and height from a JPEG's SOF marker.
std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg);

}  // namespace lf::test::media2
