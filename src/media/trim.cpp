#include "media/trim.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "media/ffmpeg_runner.hpp"

namespace lf::media {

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

  auto program = ffmpeg_program();
  if (!program) return err("Failed to initialize FFmpeg sidecar: " + program.error());

  // Reserve the name, so two trims of one clip never write the same file.
  std::string output;
  for (unsigned long long n = 1;; ++n) {
    output = parent + stem + (n == 1 ? "_trimmed." : "_trimmed_" + std::to_string(n) + ".") + ext;
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) return err("FFmpeg error: " + last_os_error());
  }

  auto run = run_process(*program, {"-y", "-protocol_whitelist", "file", "-ss", plain_number(start_time), "-i",
                                    ffmpeg_file_arg(input_path), "-t", plain_number(duration), "-c", "copy",
                                    ffmpeg_file_arg(output)});
  if (!run) {
    ::unlink(output.c_str());
    return err("Failed to execute FFmpeg: " + run.error());
  }
  if (run->exit_code != 0) {
    // A cut that failed is no usable clip; the reserved name was ours.
    ::unlink(output.c_str());
    return err("FFmpeg error: " + lossy_utf8(run->err));
  }
  return output;
}

}  // namespace lf::media
