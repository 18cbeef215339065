// Previews as JPEG data URLs: a video's frame through ffmpeg, a RAW file's embedded or decoded
// picture, any other image decoded and scaled into a box.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "media/preview_raw.hpp"

namespace lf::media {

enum class PreviewKind { Video, Raw, Image };

// By the lower-cased extension of the last path component (a leading dot is no extension).
PreviewKind preview_kind(const std::string& path);

// "data:image/jpeg;base64," + standard Base64 of `jpeg`.
std::string jpeg_data_url(std::string_view jpeg);

// The size of a picture scaled to fit an n x n box (enlarged when smaller), rounded half away
// from zero, at least 1.
std::pair<int, int> fit_box(int width, int height, int box);

// The largest JPEG decode scale (8, 4, 2 or else 1) whose picture still covers the box.
int jpeg_decode_shrink(int width, int height, int box);

// The image route: the decoder chosen by the extension; the library's own error texts. Answers
// JPEG bytes.
Result<std::string> image_preview(const std::string& path, bool high_res);

// The RAW chain: embedded JPEG (small previews), LibRaw, ffmpeg, byte scan; answers JPEG bytes.
Result<std::string> raw_preview(const std::string& path, bool high_res);

// One frame (index 45, 600 wide) through ffmpeg; answers JPEG bytes.
Result<std::string> video_frame(const std::string& path);

// One file's preview decoded in this process, by its kind: JPEG bytes or the decoder's error.
// What a decoder worker runs; a damaged file may end the process that calls it.
Result<std::string> decode_preview(const std::string& path, bool high_res);

// The whole command: waits for one of the bounded preview slots (about one per core), so a
// folder of previews never runs more decodes or ffmpeg processes than that at once. Images and
// RAW files are decoded in a worker process (a file that ends or stalls it answers
// kDamagedFileText); a video's frame comes from ffmpeg.
Result<std::string> get_image_preview(const std::string& path, bool high_res);

}  // namespace lf::media
