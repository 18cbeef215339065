#include "support/notify_standin.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lf::test {

NotifyStandin::NotifyStandin() {
  const std::string script = std::string(LF_SOURCE_DIR) + "/tests/support/notify_standin.py";
  auto started = start_announcing({"/usr/bin/python3", script, dir_ / "requests.jsonl", dir_ / "port"});
  pid_ = started.pid;
  port_ = std::atoi(started.first_line.c_str());
  if (port_ <= 0) throw std::runtime_error("the notification stand-in did not start");
}

NotifyStandin::~NotifyStandin() { stop_program(pid_); }

std::string NotifyStandin::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void NotifyStandin::configure(const nlohmann::json& change) const { post_json(url("/standin/config"), change.dump()); }

void NotifyStandin::push(const nlohmann::json& message) const { post_json(url("/standin/push"), message.dump()); }

std::vector<nlohmann::json> NotifyStandin::requests(const std::string& path) const {
  std::vector<nlohmann::json> out;
  if (!exists(dir_ / "requests.jsonl")) return out;
  std::istringstream in(read_file(dir_ / "requests.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    if (path.empty() || j["path"] == path) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace lf::test
