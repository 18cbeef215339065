#include "media/trim.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "common/move_noreplace.hpp"
#include "common/os_error.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"
#include "media/ffmpeg_runner.hpp"

namespace lf::media {

namespace {
// Copying streams runs at disk speed; a cut still running after this is stuck.
constexpr std::chrono::milliseconds kTrimTimeLimit{10 * 60 * 1000};
}  // namespace

std::string plain_number(double v) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  std::string s(buf, res.ptr);
  return s == "-0" ? "0" : s;
}

Result<std::string> trim_video(const std::string& input_path, double start_time, double end_time) {
  const auto slash = input_path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? std::string() : input_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = lossy_utf8(has_ext ? name.substr(0, dot) : name);
  const std::string ext = has_ext ? lossy_utf8(name.substr(dot + 1)) : std::string();

  const double duration = end_time - start_time;
  if (duration <= 0) return err("Invalid trim duration. End time must be after start time.");
  // A FIFO or a device as the clip would hold ffmpeg (and this task) for good.
  if (auto why = not_a_regular_file(input_path)) return err(ErrKind::invalid, *why);

  auto program = ffmpeg_program();
  if (!program) return err("Failed to initialize FFmpeg sidecar: " + program.error());

  // ffmpeg writes under a hidden name (with the extension, which picks the container) that
  // takes its real name only once the cut is complete, so a kill never leaves half a clip.
  const std::string folder = parent.empty() ? std::string(".") : parent;
  sweep_staging(folder);
  StagedEntry staged;
  if (const int e = staged.create(folder, false, 0666, has_ext ? "." + ext : std::string()); e != 0)
    return err("FFmpeg error: " + os_error_text(e));

  auto run = run_process(*program,
                         {"-y", "-protocol_whitelist", "file", "-ss", plain_number(start_time), "-i",
                          ffmpeg_file_arg(input_path), "-t", plain_number(duration), "-c", "copy",
                          ffmpeg_file_arg(staged.path())},
                         256u << 20, kTrimTimeLimit);
  if (!run) return err("Failed to execute FFmpeg: " + run.error());
  if (run->timed_out) return err(ErrKind::timeout, "FFmpeg error: " + ffmpeg_time_limit_text(kTrimTimeLimit));
  if (run->exit_code != 0) return err("FFmpeg error: " + lossy_utf8(run->err));

  // The first free name; two trims of one clip never take the same one.
  for (unsigned n = 1; n <= kMaxFreeNameTries; ++n) {
    const std::string output =
        parent + stem + (n == 1 ? "_trimmed." : "_trimmed_" + std::to_string(n) + ".") + ext;
    const int rc = staged.commit(output);
    if (rc == 0) return output;
    if (rc != EEXIST) return err("FFmpeg error: " + os_error_text(rc));
  }
  return err(ErrKind::exists, "FFmpeg error: " + no_free_name_text(folder, stem + "_trimmed." + ext));
}

}  // namespace lf::media
