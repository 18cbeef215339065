// Previews of outside files decoded in helper processes of our own (lumenfold-decoder): the
// large decoding libraries (libvips, LibRaw, libjpeg, Exiv2) run there, so a crash, an abort, a decode
// past its memory bound or its deadline costs that one preview, never the program. Workers are
// started on demand, kept warm between previews, and replaced when they die.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/result.hpp"
#include "media/exif_times.hpp"

namespace lf::media {

// The answer when a worker died, was killed or could not be had.
inline constexpr std::string_view kDamagedFileText = "This file could not be shown: it may be damaged";

// Address space a worker may take (its children, ffmpeg, inherit the bound).
inline constexpr uint64_t kDecoderMemory = 400ull << 20;
// A preview taking longer is stuck: its worker is killed. Above the ffmpeg fallback's own limit.
inline constexpr std::chrono::milliseconds kDecoderDeadline{45000};
// Longest answer a worker may give (a JPEG preview is far smaller).
inline constexpr uint32_t kMaxDecoderAnswer = 64u << 20;

// The JPEG bytes of the preview of `path` (an image or RAW file), decoded by a worker.
Result<std::string> preview_in_worker(const std::string& path, bool high_res);

// Exiv2's reading of the capture times (read_exif_times_exiv2) in a worker: whether it found
// either tag; false as well when the worker was lost on the file.
bool exif_times_in_worker(const std::string& path, ExifTimes& t);

// Starts one worker ahead of the first preview (the window's start), so that one is warm.
void warm_decoder();

// "lumenfold-decoder" beside the running executable, else in the installed helpers' folder
// (<prefix>/libexec/lumenfold beside <prefix>/bin).
Result<std::string> decoder_program();

// The worker's side: applies the memory bound and the low priority, then answers requests
// on `fd` until it closes. Answers the process's exit code.
int serve_decoder(int fd);

// The process ids of the workers running now (idle or busy).
std::vector<pid_t> decoder_pids();

}  // namespace lf::media
