#include "support/lookups_standin.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lf::test {

LookupsStandin::LookupsStandin() : StandinProcess("lookups_standin.py", {}, "lookups") {
  // "SERVICE ELSEWHERE"
  std::istringstream ports(announced());
  // The base class has already parsed the first port; it is read again only to reach the second.
  int service = 0;
  ports >> service >> other_port_;
  // The base part is complete by now, so throwing still runs its destructor, which stops the
  // script.
  if (other_port_ <= 0) throw std::runtime_error("the lookups stand-in did not start");
}

std::string LookupsStandin::elsewhere() const { return "http://127.0.0.1:" + std::to_string(other_port_); }

// This changes the test process's own environment, so it lasts until forget_overrides.
void LookupsStandin::point_lookups_here() const {
  for (const char* name : {"LUMENFOLD_GEOCODER_BASE", "LUMENFOLD_CENSUS_BASE", "LUMENFOLD_GALLERY_BASE"})
    ::setenv(name, base().c_str(), 1);
}

void LookupsStandin::forget_overrides() {
  for (const char* name : {"LUMENFOLD_GEOCODER_BASE", "LUMENFOLD_CENSUS_BASE", "LUMENFOLD_GALLERY_BASE"})
    ::unsetenv(name);
}

}  // namespace lf::test
