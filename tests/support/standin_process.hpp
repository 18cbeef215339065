// What the web-service stand-ins of tests/support share: the script run on free loopback ports it
// announces on its first output line, its request log in a folder of its own, and the calls every
// stand-in answers (its behaviour changed, its requests read back).
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace lf::test {

class StandinProcess {
 public:
  // Starts tests/support/`script` with its request log's path and then `after_log` (names in the
  // stand-in's own folder); `what` names it in the error when it announces no port.
  StandinProcess(const std::string& script, const std::vector<std::string>& after_log, const std::string& what);
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // Merges these keys into the stand-in's behaviour (see the script's usage text).
  void configure(const nlohmann::json& change) const;

  // Every request received so far, oldest first; `path` narrows to one path.
  std::vector<nlohmann::json> requests(const std::string& path = "") const;
  void clear_requests() const;

 protected:
  // The stand-in's first output line: its port, and whatever else its script announces after it.
  const std::string& announced() const { return announced_; }

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
  std::string announced_;
};

}  // namespace lf::test
