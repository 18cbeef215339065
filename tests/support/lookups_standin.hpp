// Starts tests/support/lookups_standin.py (census geocoder, census data API and gallery pages
// on one free loopback port, plus a second port playing another host) and reads what it got.
#pragma once
#include <string>

#include "support/standin_process.hpp"

namespace lf::test {

class LookupsStandin : public StandinProcess {
 public:
  LookupsStandin();

  std::string base() const { return url(""); }  // the service: http://127.0.0.1:PORT
  std::string elsewhere() const;                 // another host's base
  // The variables that point the lookups at the stand-in.
  void point_lookups_here() const;
  static void forget_overrides();

 private:
  int other_port_ = 0;
};

}  // namespace lf::test
