// Runs outside programs (ffmpeg, udisksctl) with an argument vector, never through a shell.
#pragma once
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
};

// "ffmpeg" beside the running executable, else the first executable "ffmpeg" on PATH; when
// neither exists the bare name, so starting it fails with the system's missing-file text.
// Fails only when the executable's folder cannot be determined.
Result<std::string> ffmpeg_program();

// The first executable `name` on PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

// Starts `program` (a path; a bare name is looked up on PATH) with `args`, standard input from
// /dev/null, collects both outputs and waits for the exit. A failure to start answers the
// OS error text. Output beyond `max_output` bytes on either stream ends the program (killed).
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  size_t max_output = 256u << 20);

// "file:" + the absolute form of `path`, so a name beginning with "-" or holding "proto:" is
// always read as a plain file.
std::string ffmpeg_file_arg(const std::string& path);

}  // namespace lf::media
