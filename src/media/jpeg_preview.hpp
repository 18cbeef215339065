// Previews in one pass: plain JPEGs decoded by libjpeg-turbo at 1/2, 1/4 or 1/8 (or from their
// DC coefficients alone), their rows scaled and encoded as they come (picture_encode).
#pragma once
#include <optional>
#include <string>

#include "media/picture_encode.hpp"

namespace lf::media {

// The JPEG bytes of the preview in an n x n box (baseline, quality 75, 4:4:4, grey stays grey),
// or nothing for any file this route leaves to the general decoder: one it cannot open, one
// with a damaged or truncated stream (any decoder warning), CMYK or other colour spaces, or a
// scaled picture of more than `max_pixels`.
std::optional<std::string> direct_jpeg_preview(const std::string& path, int box, unsigned long long max_pixels);

// Readies the plain-JPEG route's memory before the first preview asks for it (on a thread of
// its own, off the start-up's way): a window's first thumbnails then cost what later ones do.
void warm_preview_route();

}  // namespace lf::media
