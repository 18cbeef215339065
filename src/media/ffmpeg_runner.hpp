// Runs outside programs (ffmpeg, udisksctl) with an argument vector, never through a shell.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lf::media {

struct ProcessOutput {
  std::optional<int> exit_code;  // absent when the program was ended by a signal
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the time limit
};

// "ffmpeg" beside the running executable, else the first executable "ffmpeg" on PATH; when
// neither exists the bare name, so starting it fails with the system's missing-file text.
// Fails only when the executable's folder cannot be determined.
Result<std::string> ffmpeg_program();

// The first executable `name` on PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

// Starts `program` (a path; a bare name is looked up on PATH) with `args`, standard input from
// /dev/null, collects both outputs and waits for the exit. A failure to start answers the
// OS error text. Output beyond `max_output` bytes on either stream, or a run past `time_limit`
// (when above zero), ends the program (killed). The program is also killed when this process
// ends, however it ends.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  size_t max_output = 256u << 20,
                                  std::chrono::milliseconds time_limit = std::chrono::milliseconds(0));

// Whether `path` opens (without blocking) as something other than a regular file; then the
// error text to answer. A path that does not open at all is left to the caller's own reader.
std::optional<std::string> not_a_regular_file(const std::string& path);

// The cause given when ffmpeg ran past its time limit.
std::string ffmpeg_time_limit_text(std::chrono::milliseconds limit);

// "file:" + the absolute form of `path`, so a name beginning with "-" or holding "proto:" is
// always read as a plain file.
std::string ffmpeg_file_arg(const std::string& path);

}  // namespace lf::media
