// Cuts a stretch of a video into a new file beside it, copying the streams (no re-encoding).
#pragma once
#include <string>

#include "common/result.hpp"

namespace lf::media {

// The shortest decimal text that reads back as `v`, never with an exponent (3.0 -> "3").
std::string plain_number(double v);

// The output name is reserved (created exclusively) before ffmpeg writes it: "<stem>_trimmed.<ext>",
// else "<stem>_trimmed_<n>.<ext>" from n = 2. Answers the new file's path.
Result<std::string> trim_video(const std::string& input_path, double start_time, double end_time);

}  // namespace lf::media
