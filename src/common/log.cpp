/*
 * Writes each line to stdout or stderr under one shared mutex, so threads cannot interleave their
 * text, and flushes it at once.
 */
#include "common/log.hpp"

#include <cstdio>
#include <mutex>

namespace lf {
namespace {
std::mutex log_mutex;

void write_line(FILE* f, std::string_view line) {
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}
}  // namespace

void log_line(std::string_view line) { write_line(stdout, line); }
void log_error(std::string_view line) { write_line(stderr, line); }

}  // namespace lf
