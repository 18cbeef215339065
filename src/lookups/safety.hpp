// The neighbourhood tier of an address: the census geocoder finds its tract, the census data
// API gives the tract's median home value, compared with a baseline for the city or county.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::lookups {

inline constexpr std::string_view kGeocoderUserAgent = "ParcelviewHelper/2.0 NativeCore";
inline constexpr double kDefaultBaseline = 350000;

struct SafetyTierResult {
  std::string tier;  // "green", "yellow", "red" or "unknown"
};
inline void to_json(Json& j, const SafetyTierResult& r) { j = Json{{"tier", r.tier}}; }

// The build's addresses, or in tests LUMENFOLD_GEOCODER_BASE / LUMENFOLD_CENSUS_BASE on a
// loopback host.
std::string geocoder_base_url();
std::string census_base_url();

// What the census data request needs from the geocoder's first match. Fields that are
// missing or not strings read as empty.
struct GeocodedPlace {
  std::string city;  // upper-cased
  std::string tract, state, county;
};
GeocodedPlace read_geocoded_place(const Json& answer);

// Tract, state and county are six, two and three ASCII digits: anything else could add keys
// to the census query.
bool is_usable_place(const GeocodedPlace& place);

// Upper-casing as far as it decides a match with the (ASCII) city rows: ASCII letters, plus the
// few other characters whose upper case is ASCII (dotless i, long s, sharp s, Latin ligatures).
std::string upper_city(std::string_view city);

// The city row, else a Texas county row, else the default.
double baseline_for(std::string_view upper_city, std::string_view state, std::string_view county);

// The median of a census data answer (first cell of the second row); nothing when the answer
// has no such cell or it is not a finite number above zero (the census marks missing
// estimates with large negative values).
std::optional<double> read_median(std::string_view body);

// "red" at a ratio up to 50 %, "yellow" up to 75 %, "green" above.
std::string tier_for(double median, double baseline);

// Sends the two requests (blocking); errors are the texts the page shows.
Result<SafetyTierResult> calculate_safety_tier(const std::string& address);

}  // namespace lf::lookups
