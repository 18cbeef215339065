// Helpers for tests: temporary folders, files, and running the headless driver.
#pragma once
#include <cstdint>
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

// A loopback TCP port free at the moment of asking.
uint16_t free_port();

// POSTs `body` (JSON text) to a loopback stand-in; throws unless it answers 200.
void post_json(const std::string& url, const std::string& body);

}  // namespace lf::test
