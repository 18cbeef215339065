// What every fuzz target shares: its input as a file for the readers that take a path.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::fuzz {

// A file holding `data` under a name with `extension` (the decoders choose by it), rewritten
// for each input; one per process, in memory-backed /dev/shm where it exists.
inline const std::string& input_file(const uint8_t* data, size_t size, std::string_view extension) {
  static std::string path;
  const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path = dir + "/lf-fuzz-" + std::to_string(::getpid()) + "." + std::string(extension);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  return path;
}

inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lf::fuzz
