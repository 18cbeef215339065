#include "support/standin_process.hpp"

#include <sstream>
#include <stdexcept>

namespace lf::test {

StandinProcess::StandinProcess(const std::string& script, const std::vector<std::string>& after_log,
                               const std::string& what) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(LF_SOURCE_DIR) + "/tests/support/" + script,
                                dir_ / "requests.jsonl"};
  for (const auto& name : after_log) argv.push_back(dir_ / name);
  auto started = start_announcing(argv);
  pid_ = started.pid;
  announced_ = std::move(started.first_line);
  std::istringstream(announced_) >> port_;
  if (port_ <= 0) {
    // The destructor doesn't run for an object whose constructor throws, so the process has to be
    // stopped here.
    stop_program(pid_);
    throw std::runtime_error("the " + what + " stand-in did not start");
  }
}

StandinProcess::~StandinProcess() { stop_program(pid_); }

std::string StandinProcess::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void StandinProcess::configure(const nlohmann::json& change) const {
  post_json(url("/standin/config"), change.dump());
}

std::vector<nlohmann::json> StandinProcess::requests(const std::string& path) const {
  std::vector<nlohmann::json> out;
  if (!exists(dir_ / "requests.jsonl")) return out;
  std::istringstream in(read_file(dir_ / "requests.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    // A logged request without a path compares as null and is returned only when no path is asked
    // for.
    if (path.empty() || j["path"] == path) out.push_back(std::move(j));
  }
  return out;
}

void StandinProcess::clear_requests() const { write_file(dir_ / "requests.jsonl", ""); }

}  // namespace lf::test
