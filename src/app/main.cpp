// The program's entry; the window shell provides `run_window`.
#include <csignal>

#include "common/malloc_thresholds.hpp"

int run_window(int argc, char** argv);

int main(int argc, char** argv) {
  // A write to a closed socket or pipe must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  lf::use_fixed_malloc_thresholds();
  return run_window(argc, argv);
}
