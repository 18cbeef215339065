// Pictures scaled into a box with the triangle filter as their rows come and encoded as they
// are done (no whole-picture buffers): every preview's last step, whatever decoded it.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace lf::media {

// The next row of a picture, top to bottom (width x channels bytes, valid until the next
// call), or nullptr when it cannot be had.
using RowSource = std::function<const unsigned char*()>;

// A picture of sw x sh pixels (one or three 8-bit channels) scaled into an n x n box with the
// triangle filter and encoded like the JPEG route's previews, reading each row once; nothing
// when a row does not come. With `rows_are_costly` (rows decoded on demand) the scaling runs
// beside the encode on a second thread, else beside the rows' reading.
std::optional<std::string> scale_and_encode(int sw, int sh, int channels, int box, const RowSource& next_row,
                                            bool rows_are_costly = false);

// Row y of a picture whose rows are all at hand, asked for in any order and from several
// threads at once; `scratch` (width x channels bytes, the caller's thread's own) may hold it.
using RowAt = std::function<const unsigned char*(int y, unsigned char* scratch)>;

// The same picture as scale_and_encode, made in up to `bands` bands of rows at once, one thread
// each, and joined into one baseline JPEG with a restart marker between bands (the decoded
// pixels are those of the one-thread encode). Nothing when a row does not come.
std::optional<std::string> scale_and_encode_bands(int sw, int sh, int channels, int box, const RowAt& row_at,
                                                  int bands);

}  // namespace lf::media
