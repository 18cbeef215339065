// Helpers for tests: temporary folders, files, and running the headless driver.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lf::test {

// A fresh folder under /tmp, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;  // stdout split on line feeds
};

// Runs a program with arguments (no shell), extra environment variables set (an empty
// value unsets), and collects its output.
RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// Runs lumenfold-invoke with the given arguments.
RunResult invoke(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

std::string fixture(const std::string& relative);  // path into the shared fixtures

// A helper program (a web-service stand-in) that announces itself on its first output line.
struct StartedProgram {
  int pid = -1;
  std::string first_line;
};
StartedProgram start_announcing(const std::vector<std::string>& argv);
void stop_program(int pid);  // SIGTERM, then waits for it

// The factor every bound a test waits within stretches by on a busy machine: LF_TEST_TIME_SCALE,
// as the window runs read it (below 1, empty or unreadable counts as 1).
double time_scale();
std::chrono::milliseconds scaled(std::chrono::milliseconds bound);

// Asks `cond` until it holds or the scaled `bound` has passed, and once more after it, so a
// machine that stalled past the bound still sees what came meanwhile.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds bound,
                std::chrono::milliseconds step = std::chrono::milliseconds(10));

// A loopback TCP port free at the moment of asking.
uint16_t free_port();

// POSTs `body` (JSON text) to a loopback stand-in; throws unless it answers 200.
void post_json(const std::string& url, const std::string& body);

// For a bench's output: "load average 1.2 0.9 0.7, cores 0,1" (the cores this process may run
// on, as taskset gives them).
std::string load_and_cores_text();

}  // namespace lf::test
