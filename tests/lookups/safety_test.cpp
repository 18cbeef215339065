// calculate_safety_tier through the real dispatcher against the census stand-in.
#include <gtest/gtest.h>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "build_settings.hpp"
#include "lookups/safety.hpp"
#include "support/deep_json.hpp"
#include "support/lookups_standin.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace {

const std::string kGeocodePath = "/geocoder/geographies/onelineaddress";
const std::string kCensusPath = "/data/2024/acs/acs5";

json place(const std::string& city, const std::string& state = "48", const std::string& county = "201",
           const std::string& tract = "310300") {
  return {{"city", city}, {"state", state}, {"county", county}, {"tract", tract}};
}

class SafetyTier : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_.point_lookups_here();
    char arg0[] = "lumenfold";
    char* argv[] = {arg0, nullptr};
    core_ = assemble_core(1, argv);
  }
  void TearDown() override {
    core_.reset();
    LookupsStandin::forget_overrides();
  }
  Answer tier(const std::string& address) {
    return call_and_wait(*core_->dispatcher, "calculate_safety_tier", Json{{"address", address}});
  }
  // The default behaviour, then `change`.
  void reset(const json& change) {
    standin_.configure({{"match", nullptr}, {"geocode_status", 200}, {"geocode_raw", nullptr},
                        {"median", nullptr}, {"census_status", 200}, {"census_raw", nullptr}});
    standin_.configure(change);
    standin_.clear_requests();
  }

  LookupsStandin standin_;
  std::unique_ptr<Core> core_;
};

struct TierCase {
  const char* what;
  std::string address;
  json config;
  std::string tier;
  bool census_asked;
};

}  // namespace

TEST_F(SafetyTier, TableOfAnswers) {
  const TierCase cases[] = {
      {"half the Houston baseline is red", "1 Main St, Houston", {{"match", place("houston")}, {"median", "164500"}},
       "red", true},
      {"three quarters is yellow", "1 Main St, Houston", {{"match", place("HOUSTON")}, {"median", "246750"}},
       "yellow", true},
      {"a dollar more is green", "1 Main St, Houston", {{"match", place("Houston")}, {"median", "246751"}},
       "green", true},
      {"unlisted city in Harris County uses 329000", "1 Elm St", {{"match", place("NOWHERE")}, {"median", "250000"}},
       "green", true},
      {"unlisted Texas county uses 350000", "1 Elm St",
       {{"match", place("NOWHERE", "48", "999")}, {"median", "250000"}}, "yellow", true},
      {"county 201 outside Texas uses 350000", "1 Elm St",
       {{"match", place("NOWHERE", "06", "201")}, {"median", "250000"}}, "yellow", true},
      {"a city with more than the row's name falls back to the county", "1 Elm St",
       {{"match", place("HOUSTON TX", "48", "453")}, {"median", "300000"}}, "yellow", true},
      {"an empty city is allowed", "1 Elm St", {{"match", place("")}, {"median", "164500"}}, "red", true},
      {"a blank address asks nothing", "   ", {{"match", place("HOUSTON")}, {"median", "500000"}}, "unknown", false},
      {"no address match", "nowhere at all", {{"median", "500000"}}, "unknown", false},
      {"the census marks a missing estimate", "1 Main St",
       {{"match", place("HOUSTON")}, {"median", "-666666666"}}, "unknown", true},
      {"a median that is not a number", "1 Main St", {{"match", place("HOUSTON")}, {"median", "N/A"}}, "unknown",
       true},
      {"a median of zero", "1 Main St", {{"match", place("HOUSTON")}, {"median", "0"}}, "unknown", true},
      {"a null median", "1 Main St", {{"match", place("HOUSTON")}, {"median", nullptr}}, "unknown", true},
      {"only the header row", "1 Main St",
       {{"match", place("HOUSTON")}, {"census_raw", R"([["B25077_001E","state","county","tract"]])"}}, "unknown",
       true},
      {"an empty value row", "1 Main St",
       {{"match", place("HOUSTON")}, {"census_raw", R"([["B25077_001E"],[]])"}}, "unknown", true},
      {"a body that is no table", "1 Main St", {{"match", place("HOUSTON")}, {"census_raw", "<html>"}}, "unknown",
       true},
      {"a tract that would add a query key", "1 Main St",
       {{"match", place("HOUSTON", "48", "201", "123456&key=x")}, {"median", "500000"}}, "unknown", false},
      {"a one-digit state", "1 Main St", {{"match", place("HOUSTON", "4")}, {"median", "500000"}}, "unknown",
       false},
      {"a county with a letter", "1 Main St", {{"match", place("HOUSTON", "48", "20a")}, {"median", "500000"}},
       "unknown", false},
      {"a missing tract", "1 Main St", {{"match", place("HOUSTON", "48", "201", "")}, {"median", "500000"}},
       "unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.config);
    const Answer a = tier(c.address);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.dump(), (Json{{"tier", c.tier}}).dump());
    EXPECT_EQ(standin_.requests(kCensusPath).size(), c.census_asked ? 1u : 0u);
    if (c.address.find_first_not_of(' ') == std::string::npos) {
      EXPECT_TRUE(standin_.requests().empty());
    }
  }
}

TEST_F(SafetyTier, RequestsCarryTheExactQueries) {
  reset({{"match", place("HOUSTON")}, {"median", "164500"}});
  ASSERT_TRUE(tier("123 Main St., Apt #4 Houston, TX").ok);
  const auto geo = standin_.requests(kGeocodePath);
  ASSERT_EQ(geo.size(), 1u);
  EXPECT_EQ(geo[0]["method"], "GET");
  EXPECT_EQ(geo[0]["raw_query"],
            "address=123%20Main%20St.%2C%20Apt%20%234%20Houston%2C%20TX"
            "&benchmark=Public_AR_Current&vintage=Current_Current&format=json");
  EXPECT_EQ(geo[0]["user_agent"], "ParcelviewHelper/2.0 NativeCore");
  const auto data = standin_.requests(kCensusPath);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]["raw_query"], "get=B25077_001E&for=tract:310300&in=state:48++county:201&key=" +
                                      std::string(build::census_api_key));
  EXPECT_TRUE(data[0]["user_agent"].is_null());

  // The address goes as given, surrounding spaces and all.
  reset({{"match", place("HOUSTON")}, {"median", "164500"}});
  ASSERT_TRUE(tier(" é ").ok);
  EXPECT_EQ(standin_.requests(kGeocodePath).at(0)["raw_query"].get<std::string>().substr(0, 20),
            "address=%20%C3%A9%20");
}

TEST_F(SafetyTier, FailuresAnswerTheirTexts) {
  reset({{"match", place("HOUSTON")}, {"geocode_status", 503}});
  EXPECT_EQ(tier("1 Main St").error, "Geocoder rejected request: 503 Service Unavailable");
  EXPECT_TRUE(standin_.requests(kCensusPath).empty());

  reset({{"match", place("HOUSTON")}, {"census_status", 403}});
  EXPECT_EQ(tier("1 Main St").error, "Data pool rejected authorization. Status code: 403 Forbidden");

  reset({{"geocode_raw", "<html>busy</html>"}});
  const Answer garbled = tier("1 Main St");
  EXPECT_FALSE(garbled.ok);
  EXPECT_NE(garbled.error.find("parse error"), std::string::npos) << garbled.error;

  // Nothing listens on the elsewhere stand-in's port once it is gone: use a port just closed.
  std::string closed;
  {
    LookupsStandin gone;
    closed = gone.base();
  }
  ::setenv("LUMENFOLD_GEOCODER_BASE", closed.c_str(), 1);
  const Answer down = tier("1 Main St");
  EXPECT_EQ(down.error.rfind("Geocode connection error: ", 0), 0u) << down.error;

  ::setenv("LUMENFOLD_GEOCODER_BASE", standin_.base().c_str(), 1);
  ::setenv("LUMENFOLD_CENSUS_BASE", closed.c_str(), 1);
  reset({{"match", place("HOUSTON")}, {"median", "164500"}});
  const Answer data_down = tier("1 Main St");
  EXPECT_FALSE(data_down.ok);
  EXPECT_EQ(data_down.error.find("Geocode"), std::string::npos) << data_down.error;
  EXPECT_EQ(data_down.error.find("acs5"), std::string::npos) << data_down.error;
}

TEST(SafetyTierParts, OverridesNeedALoopbackHost) {
  ::setenv("LUMENFOLD_CENSUS_BASE", "http://10.0.0.8:9000/", 1);
  EXPECT_EQ(lookups::census_base_url(), std::string(build::census_data_base_url));
  ::setenv("LUMENFOLD_CENSUS_BASE", "http://127.0.0.1:9000/", 1);
  EXPECT_EQ(lookups::census_base_url(), "http://127.0.0.1:9000");
  ::unsetenv("LUMENFOLD_CENSUS_BASE");
}

TEST(SafetyTierParts, BaselinesAndUpperCasing) {
  EXPECT_EQ(lookups::baseline_for("THE WOODLANDS", "48", "201"), 500000);
  EXPECT_EQ(lookups::baseline_for("NEW BRAUNFELS", "06", "999"), 360000);
  EXPECT_EQ(lookups::baseline_for("ELSEWHERE", "48", "085"), 500000);
  EXPECT_EQ(lookups::baseline_for("ELSEWHERE", "48", "85"), 350000);
  EXPECT_EQ(lookups::upper_city("fort worth"), "FORT WORTH");
  EXPECT_EQ(lookups::upper_city("Spr\u0131ng"), "SPRING");  // dotless i upper-cases to I
  EXPECT_EQ(lookups::upper_city("\u00e9lan"), "\u00e9LAN");
  EXPECT_EQ(lookups::tier_for(75.0001, 100), "green");
  EXPECT_EQ(lookups::tier_for(50.0001, 100), "yellow");
}

// The geocoder's and the data API's answers nested past the bound: an error or "unknown", and
// the next lookup answered as ever; the same brackets inside a text are no nesting.
TEST_F(SafetyTier, AnswersNestedPastTheBoundAreRefused) {
  for (const size_t depth : deep_cases())
    for (const Nest shape : nest_shapes()) {
      SCOPED_TRACE(std::to_string(depth) + " " + nest_name(shape));
      const bool deep = shape != Nest::InString && depth > 512;
      reset({{"match", place("HOUSTON")}, {"geocode_raw", "{\"result\":" + nested(depth - 1, shape) + "}"}});
      const Answer geo = tier("1 Main St");
      if (deep) {
        EXPECT_FALSE(geo.ok);
        EXPECT_NE(geo.error.find("nested deeper than 512 levels"), std::string::npos) << geo.error;
      } else {
        EXPECT_TRUE(geo.ok) << geo.error;
      }
      reset({{"match", place("HOUSTON")}, {"census_raw", "[[\"B25077_001E\"]," + nested(depth - 1, shape) + "]"}});
      const Answer data = tier("1 Main St");
      ASSERT_TRUE(data.ok) << data.error;
      EXPECT_EQ(data.value.dump(), (Json{{"tier", "unknown"}}).dump());
    }
  reset({{"match", place("HOUSTON")}, {"median", "164500"}});
  EXPECT_EQ(tier("1 Main St").value.dump(), (Json{{"tier", "red"}}).dump());
}
