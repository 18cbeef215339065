// The RAW side of previews: the camera's embedded JPEG, a LibRaw half-size decode, and a
// byte scan for any JPEG inside the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lf::media {

inline constexpr size_t kScanWindow = 24u << 20;        // bytes the byte scan examines
inline constexpr size_t kScanMinJpeg = 8192;            // shorter runs are thumbnails' leftovers
inline constexpr uint64_t kMaxEmbeddedJpeg = 29999999;  // longest candidate read from a RAW
inline constexpr uint64_t kMaxRawFile = 512ull << 20;   // larger files are not decoded
inline constexpr uint64_t kMaxRawPixels = 250000000;    // sensor size LibRaw may unpack

// The shortest JPEG that IFD0..IFD3 of the file's TIFF structure point at (JPEGInterchange-
// Format/Length, else the first strip), or nothing.
std::optional<std::string> embedded_jpeg(int fd);

// The longest FF D8 FF .. FF D9 run of at least 8,192 bytes in the first 24 MiB of `bytes`.
std::optional<std::string> largest_embedded_jpeg(std::string_view bytes);

// An 8-bit RGB picture, rows from the top. The decoder writes the pixels once into `storage`,
// which the encode reads as they are (no second 18 MB copy of a 24 MP half-size decode).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::string_view pixels;  // width * height * 3 bytes, inside `storage`
  std::shared_ptr<const void> storage;
};

// Half-size decode of the file at `path` (a regular file the caller checked) with the camera's
// white balance and no auto brightness, as LibRaw's in-memory image. LibRaw reads the file
// itself, a part at a time, so no copy of the whole file is held; LibRaw's working buffers are
// freed before this returns, only the bitmap is kept. Nothing when LibRaw fails, or gives
// anything but an 8-bit 3-colour bitmap whose data covers width x height x 3.
std::optional<RgbImage> libraw_decode(const std::string& path);

// The same decode with its rows made on demand, byte for byte those of libraw_decode's bitmap,
// from LibRaw's working image (kept until this goes) in the common case, else from the bitmap.
// Saves a serial pass over the whole picture: the rows are made by whichever threads scale them.
class RawRows {
 public:
  RawRows();
  RawRows(RawRows&&) noexcept;
  ~RawRows();
  int width = 0, height = 0;
  // Row y (width x 3 bytes), from any thread; `scratch` (width x 3 bytes) is the caller's own
  // and may hold it. Nothing outside the picture.
  const unsigned char* row(int y, unsigned char* scratch) const;

 private:
  friend std::optional<RawRows> libraw_rows(const std::string& path);
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
  RgbImage bitmap_;
};
std::optional<RawRows> libraw_rows(const std::string& path);

}  // namespace lf::media
