// The preview of a plain JPEG in one pass: decoded by libjpeg-turbo at 1/2, 1/4 or 1/8 scale,
// scaled row by row with the triangle filter, and encoded as it goes (no whole-picture buffers).
#pragma once
#include <optional>
#include <string>

namespace lf::media {

// The JPEG bytes of the preview in an n x n box (baseline, quality 75, 4:4:4, grey stays grey),
// or nothing for any file this route leaves to the general decoder: one it cannot open, one
// with a damaged or truncated stream (any decoder warning), CMYK or other colour spaces, or a
// scaled picture of more than `max_pixels`.
std::optional<std::string> direct_jpeg_preview(const std::string& path, int box, unsigned long long max_pixels);

}  // namespace lf::media
