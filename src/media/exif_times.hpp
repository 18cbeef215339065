// The two EXIF values the bracket scan groups by: exposure time and time of day of capture.
// Metadata only: no image data is read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::media {

struct ExifTimes {
  double exposure = 0;   // seconds; 0 when unknown
  uint64_t capture = 0;  // seconds since midnight from DateTimeOriginal; 0 when unknown
};

// Reads ExposureTime and DateTimeOriginal of the primary image's Exif directory. A header
// reader of our own takes JPEG, TIFF-based RAW (ARW, CR2, NEF, DNG) and CR3 with a few
// positioned reads (Exiv2 costs 30-600 times as much per file and refuses some CR3); files
// whose container it does not know or cannot read through go to Exiv2, in a decoder worker.
// Anything unreadable gives zeros.
ExifTimes read_exif_times(const std::string& path);

// Exiv2 alone; answers whether it found either tag.
bool read_exif_times_exiv2(const std::string& path, ExifTimes& t);

// Our own reader alone (JPEG, TIFF-based files, CR3).
ExifTimes read_exif_times_direct(const std::string& path);

// "2024:05:01 14:03:27" -> 50607: trimmed, split at every ':' and ' ', pieces 4 to 6 are
// hours, minutes, seconds (a piece that does not parse counts 0); fewer than six pieces -> 0.
uint64_t capture_from_datetime(std::string_view text);

}  // namespace lf::media
