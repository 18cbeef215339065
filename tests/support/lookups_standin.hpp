// Starts tests/support/lookups_standin.py (census geocoder, census data API and gallery pages
// on one free loopback port, plus a second port playing another host) and reads what it got.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace lf::test {

class LookupsStandin {
 public:
  LookupsStandin();
  ~LookupsStandin();
  LookupsStandin(const LookupsStandin&) = delete;
  LookupsStandin& operator=(const LookupsStandin&) = delete;

  std::string base() const;       // the service: http://127.0.0.1:PORT
  std::string elsewhere() const;  // another host's base
  // The variables that point the lookups at the stand-in.
  void point_lookups_here() const;
  static void forget_overrides();

  // Merges these keys into the stand-in's behaviour (see the script's usage text).
  void configure(const nlohmann::json& change) const;

  // Every request received so far, oldest first; `path` narrows to one path.
  std::vector<nlohmann::json> requests(const std::string& path = "") const;
  void clear_requests() const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0, other_port_ = 0;
};

}  // namespace lf::test
