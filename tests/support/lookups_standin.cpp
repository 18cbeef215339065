#include "support/lookups_standin.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lf::test {

LookupsStandin::LookupsStandin() {
  const std::string script = std::string(LF_SOURCE_DIR) + "/tests/support/lookups_standin.py";
  auto started = start_announcing({"/usr/bin/python3", script, dir_ / "requests.jsonl"});
  pid_ = started.pid;
  std::istringstream ports(started.first_line);
  ports >> port_ >> other_port_;
  if (port_ <= 0 || other_port_ <= 0) throw std::runtime_error("the lookups stand-in did not start");
}

LookupsStandin::~LookupsStandin() { stop_program(pid_); }

std::string LookupsStandin::base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string LookupsStandin::elsewhere() const { return "http://127.0.0.1:" + std::to_string(other_port_); }

void LookupsStandin::point_lookups_here() const {
  for (const char* name : {"LUMENFOLD_GEOCODER_BASE", "LUMENFOLD_CENSUS_BASE", "LUMENFOLD_GALLERY_BASE"})
    ::setenv(name, base().c_str(), 1);
}

void LookupsStandin::forget_overrides() {
  for (const char* name : {"LUMENFOLD_GEOCODER_BASE", "LUMENFOLD_CENSUS_BASE", "LUMENFOLD_GALLERY_BASE"})
    ::unsetenv(name);
}

void LookupsStandin::configure(const nlohmann::json& change) const {
  post_json(base() + "/standin/config", change.dump());
}

std::vector<nlohmann::json> LookupsStandin::requests(const std::string& path) const {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_file(dir_ / "requests.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    if (path.empty() || j["path"] == path) out.push_back(std::move(j));
  }
  return out;
}

void LookupsStandin::clear_requests() const { write_file(dir_ / "requests.jsonl", ""); }

}  // namespace lf::test
