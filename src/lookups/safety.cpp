#include "lookups/safety.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "build_settings.hpp"
#include "common/url_text.hpp"
#include "lookups/lookup_http.hpp"

namespace lf::lookups {
namespace {

constexpr std::pair<std::string_view, double> kCityBaselines[] = {
    {"KATY", 335000},          {"PLANO", 498000},        {"AUSTIN", 529000},     {"FRISCO", 652000},
    {"DALLAS", 420000},        {"DENTON", 385000},       {"IRVING", 372000},     {"SPRING", 361000},
    {"BOERNE", 380000},        {"LEANDER", 450000},      {"GARLAND", 312000},    {"HOUSTON", 329000},
    {"MCKINNEY", 478000},      {"FULSHEAR", 530000},     {"CONVERSE", 250000},   {"ARLINGTON", 318000},
    {"GEORGETOWN", 430000},    {"CEDAR PARK", 420000},   {"ROUND ROCK", 396000}, {"RICHARDSON", 400000},
    {"FORT WORTH", 348000},    {"SUGAR LAND", 420000},   {"SAN ANTONIO", 307000}, {"PFLUGERVILLE", 364000},
    {"GRAND PRAIRIE", 265000}, {"THE WOODLANDS", 500000}, {"NEW BRAUNFELS", 360000},
};

// Texas counties by FIPS code.
constexpr std::pair<std::string_view, double> kCountyBaselines[] = {
    {"029", 307000}, {"113", 379000}, {"439", 358000}, {"453", 529000},
    {"201", 329000}, {"085", 500000}, {"121", 467000},
};

constexpr std::string_view kTexas = "48";

std::string text_at(const Json& j, const char* pointer) {
  try {
    const Json& v = j.at(Json::json_pointer(pointer));
    return v.is_string() ? v.get<std::string>() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool all_digits(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The key must never reach the page or a log, whatever the HTTP client puts in its text.
std::string without_key(std::string text) {
  const std::string_view key = build::census_api_key;
  if (key.empty()) return text;
  for (size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), "***");
  return text;
}

const SafetyTierResult kUnknown{"unknown"};

}  // namespace

std::string geocoder_base_url() {
  return service_base_url(build::census_geocoder_base_url, "LUMENFOLD_GEOCODER_BASE");
}

std::string census_base_url() { return service_base_url(build::census_data_base_url, "LUMENFOLD_CENSUS_BASE"); }

GeocodedPlace read_geocoded_place(const Json& answer) {
  GeocodedPlace p;
  p.city = upper_city(text_at(answer, "/result/addressMatches/0/addressComponents/city"));
  p.tract = text_at(answer, "/result/addressMatches/0/geographies/Census Tracts/0/TRACT");
  p.state = text_at(answer, "/result/addressMatches/0/geographies/States/0/GEOID");
  p.county = text_at(answer, "/result/addressMatches/0/geographies/Counties/0/COUNTY");
  return p;
}

bool is_usable_place(const GeocodedPlace& p) {
  return all_digits(p.tract, 6) && all_digits(p.state, 2) && all_digits(p.county, 3);
}

std::string upper_city(std::string_view city) {
  static constexpr std::pair<std::string_view, std::string_view> kToAscii[] = {
      {"\u0131", "I"},  {"\u017F", "S"},  {"\u00DF", "SS"},  {"\uFB00", "FF"}, {"\uFB01", "FI"},
      {"\uFB02", "FL"}, {"\uFB03", "FFI"}, {"\uFB04", "FFL"}, {"\uFB05", "ST"}, {"\uFB06", "ST"},
  };
  std::string out;
  out.reserve(city.size());
  for (size_t i = 0; i < city.size();) {
    const char c = city[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      ++i;
      continue;
    }
    bool mapped = false;
    for (const auto& [from, to] : kToAscii)
      if (city.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        mapped = true;
        break;
      }
    // Any other non-ASCII character keeps the city from matching a row, upper-cased or not.
    if (!mapped) out += city[i++];
  }
  return out;
}

double baseline_for(std::string_view city, std::string_view state, std::string_view county) {
  for (const auto& [name, value] : kCityBaselines)
    if (name == city) return value;
  if (state == kTexas && county.size() == 3)
    for (const auto& [code, value] : kCountyBaselines)
      if (code == county) return value;
  return kDefaultBaseline;
}

std::optional<double> read_median(std::string_view body) {
  Json rows;
  try {
    rows = parse_json(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!rows.is_array()) return std::nullopt;
  for (const auto& row : rows) {
    if (!row.is_array()) return std::nullopt;
    for (const auto& cell : row)
      if (!cell.is_string()) return std::nullopt;
  }
  if (rows.size() < 2 || rows[1].empty()) return std::nullopt;
  std::string_view cell = rows[1][0].get_ref<const std::string&>();
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  if (ec != std::errc() || end != cell.data() + cell.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

std::string tier_for(double median, double baseline) {
  const double ratio = median / baseline * 100;
  if (ratio <= 50) return "red";
  if (ratio <= 75) return "yellow";
  return "green";
}

Result<SafetyTierResult> calculate_safety_tier(const std::string& address) {
  const auto first = address.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return kUnknown;

  const std::string geocoder = geocoder_base_url(), census = census_base_url();
  if (!is_https_or_loopback_address(geocoder) || !is_https_or_loopback_address(census))
    return err(ErrKind::invalid, "The census addresses must be https (plain http only on a loopback host)");

  FetchRequest geo;
  geo.url = geocoder + "/geocoder/geographies/onelineaddress?address=" + percent_encode(address) +
            "&benchmark=Public_AR_Current&vintage=Current_Current&format=json";
  geo.user_agent = std::string(kGeocoderUserAgent);
  auto located = fetch(geo);
  if (!located) return err(located.kind(), "Geocode connection error: " + located.error());
  if (!located->success()) return err(ErrKind::refused, "Geocoder rejected request: " + located->status_text());
  Json answer;
  try {
    answer = parse_json(located->body);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  const GeocodedPlace place = read_geocoded_place(answer);
  if (!is_usable_place(place)) return kUnknown;

  FetchRequest data;
  data.url = census + "/data/2024/acs/acs5?get=B25077_001E&for=tract:" + place.tract + "&in=state:" + place.state +
             "++county:" + place.county + "&key=" + percent_encode(build::census_api_key);
  auto values = fetch(data);
  if (!values) return err(values.kind(), without_key(values.error()));
  if (!values->success())
    return err(ErrKind::refused, "Data pool rejected authorization. Status code: " + values->status_text());
  const auto median = read_median(values->body);
  if (!median) return kUnknown;
  return SafetyTierResult{tier_for(*median, baseline_for(place.city, place.state, place.county))};
}

}  // namespace lf::lookups
