// Google's answers nested past the bound, through the real commands against the stand-in: the
// listing and a refusal's body are refused with an error, the core goes on answering, and an
// answer up to the bound or holding the same brackets inside a text is read as before.
#include <gtest/gtest.h>

#include "calendar/calendar_core.hpp"
#include "support/deep_json.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace {

const std::string kTooDeep = "nested deeper than 512 levels";
const json kWeek = {{"start", "2025-01-13"}, {"end", "2025-01-19"}};

// A listing page whose one event holds `value` as its title, before its start: 3 levels in.
std::string page_with_title(const std::string& value) {
  return R"({"kind":"calendar#events","items":[{"kind":"calendar#event","id":"deep","status":"confirmed","summary":)" +
         value +
         R"(,"start":{"dateTime":"2025-01-15T15:00:00Z"},"end":{"dateTime":"2025-01-15T16:00:00Z"}}]})";
}

class DeepAnswers : public CalendarCore {};

}  // namespace

TEST_F(DeepAnswers, AListingPastTheBoundIsAnErrorAndTheCoreGoesOn) {
  for (const size_t depth : deep_cases())
    for (const Nest shape : nest_shapes()) {
      SCOPED_TRACE(std::to_string(depth) + " " + nest_name(shape));
      google_.configure({{"pages", {{"", page_with_title(nested(depth - 3, shape, "\"t\""))}}}});
      const Answer a = call("fetch_calendar_json", kWeek);
      if (shape != Nest::InString && depth > 512) {
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.error.find("Failed to read Google's answer"), std::string::npos) << a.error.substr(0, 300);
        EXPECT_NE(a.error.find(kTooDeep), std::string::npos) << a.error.substr(0, 300);
      } else {
        EXPECT_EQ(a.error.find(kTooDeep), std::string::npos) << a.error.substr(0, 300);
      }
      if (shape == Nest::InString) {
        ASSERT_TRUE(a.ok) << a.error.substr(0, 300);
      }
    }
  // still alive, and reading an ordinary page
  google_.configure({{"pages", {{"", page_with_title("\"Smith - 1 Main St\"")}}}});
  const Answer a = call("fetch_calendar_json", kWeek);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_NE(a.value.dump().find("Smith - 1 Main St"), std::string::npos);
}

TEST_F(DeepAnswers, ARateLimitWhoseBodyNestsPastTheBoundIsAnError) {
  for (const size_t depth : {size_t{513}, size_t{100000}, size_t{1000000}})
    for (const Nest shape : {Nest::Arrays, Nest::Objects, Nest::Mixed}) {
      SCOPED_TRACE(std::to_string(depth) + " " + nest_name(shape));
      const json step = {{"status", 429}, {"body", nested(depth, shape)}};
      google_.configure({{"plan", {{"list", json::array({step, step, step, step, step})}}}});
      const Answer a = call("fetch_calendar_json", kWeek);
      EXPECT_FALSE(a.ok);
      EXPECT_NE(a.error.find("Google is limiting requests or unavailable just now"), std::string::npos)
          << a.error.substr(0, 300);
      google_.configure({{"plan", {{"list", json::array()}}}});
    }
  // Google's own words up to the bound are still said
  const std::string said = R"({"error":{"code":429,"message":"Rate Limit Exceeded","errors":[{"reason":"rateLimitExceeded","x":)" +
                           nested(508, Nest::Arrays) + "}]}}";
  const json step = {{"status", 429}, {"body", said}};
  google_.configure({{"plan", {{"list", json::array({step, step, step, step, step})}}}});
  const Answer a = call("fetch_calendar_json", kWeek);
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("Rate Limit Exceeded"), std::string::npos) << a.error.substr(0, 300);
  google_.configure({{"plan", {{"list", json::array()}}}});
}
