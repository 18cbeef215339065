// One renewal of the access token at a time, for every calendar command and the page's own
// request together, counted in the stand-in's log of token requests; and a search that ends
// within its minute under a long Retry-After.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "calendar/calendar_core.hpp"
#include "calendar/calendar_ops.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace renewal {

struct Call {
  std::string name;
  json args;
};

std::vector<Call> mixed(size_t lists, size_t searches, size_t renewals) {
  std::vector<Call> out;
  for (size_t i = 0; i < lists; ++i) out.push_back({"fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}});
  for (size_t i = 0; i < searches; ++i) out.push_back({"search_calendar_events", {{"query", "open"}}});
  for (size_t i = 0; i < renewals; ++i) out.push_back({"refresh_google_token", json::object()});
  return out;
}

}  // namespace renewal

class Renewal : public CalendarCore {
 protected:
  std::vector<Answer> at_once(const std::vector<renewal::Call>& calls) {
    std::vector<std::future<Answer>> running;
    for (const auto& c : calls) running.push_back(std::async(std::launch::async, [this, c] { return call(c.name, c.args); }));
    std::vector<Answer> out;
    for (auto& f : running) out.push_back(f.get());
    return out;
  }
  size_t token_posts() { return google_.requests("/token").size(); }
};

TEST_F(Renewal, ATokenInsideTheMarginIsRenewedOnceForEveryCommandThatNeedsIt) {
  // Google's tokens live 30 s here, half the renewal margin; each renewal takes a moment.
  google_.configure({{"events", {{"primary", json::array()}}}, {"refresh_tokens", {"r"}}, {"expires_in", 30},
                     {"token_delay", 0.3}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", "good"}, {"expiresIn", 60}}).ok);
  for (const Answer& a : at_once(renewal::mixed(5, 3, 0))) EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(token_posts(), 1u);
  // The token just granted serves the next commands too, though it lives less than the margin.
  for (const Answer& a : at_once(renewal::mixed(2, 2, 0))) EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(token_posts(), 1u);
  // The page's renewals asked at once share one request as well.
  for (const Answer& a : at_once(renewal::mixed(0, 0, 4))) EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(token_posts(), 2u);
  for (const auto& r : google_.requests("/calendar/v3/calendars/primary/events"))
    EXPECT_NE(r["authorization"], "Bearer good") << "the stale token was used";
}

TEST_F(Renewal, ARefusedRefreshTokenIsSentOnceWhateverAsksAfterIt) {
  google_.configure({{"events", {{"primary", json::array()}}}, {"refresh_tokens", {"another"}}, {"token_delay", 0.3}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", "good"}, {"expiresIn", 60}}).ok);
  for (const Answer& a : at_once(renewal::mixed(3, 1, 2))) {
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("GOOGLE_AUTH_REVOKED"), std::string::npos) << a.error;
  }
  // The page's renewal after the refusal, as it asks before it says the session expired.
  EXPECT_NE(call("refresh_google_token").error.find("GOOGLE_AUTH_REVOKED"), std::string::npos);
  EXPECT_EQ(token_posts(), 1u);
  // A new sign-in is asked again.
  google_.configure({{"refresh_tokens", {"r2"}}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r2"}, {"access", "good"}, {"expiresIn", 60}}).ok);
  EXPECT_TRUE(call("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}).ok);
  EXPECT_EQ(token_posts(), 2u);
}

// The page logs out when a listing finds the session revoked, and the logout drops the cached
// authenticator before it removes the token file: a command in between builds another from the
// file. Round after round of the token saved again (a new authenticator each time), a listing,
// then commands and a logout at once: Google is asked for the refused token once in the run.
TEST_F(Renewal, ARefusedRefreshTokenIsNeverSentAgainAcrossLogoutsAndNewAuthenticators) {
  google_.configure({{"events", {{"primary", json::array()}}}, {"refresh_tokens", {"another"}}, {"token_delay", 0.05}});
  const json week = {{"start", "2025-01-13"}, {"end", "2025-01-19"}};
  ASSERT_TRUE(call("save_google_token", {{"refresh", "refused"}, {"access", "old"}, {"expiresIn", 1}}).ok);
  EXPECT_NE(call("fetch_calendar_json", week).error.find("GOOGLE_AUTH_REVOKED"), std::string::npos);
  ASSERT_EQ(token_posts(), 1u);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Saved again: the cached authenticator is dropped and the next one reads the refused token.
    ASSERT_TRUE(call("save_google_token", {{"refresh", "refused"}, {"access", "old"}, {"expiresIn", 1}}).ok);
    EXPECT_NE(call("fetch_calendar_json", week).error.find("GOOGLE_AUTH_REVOKED"), std::string::npos);
    auto calls = renewal::mixed(2, 1, 1);
    calls.insert(calls.begin() + round % 4, {"logout_google", json::object()});
    for (const Answer& a : at_once(calls)) {
      if (!a.ok) {
        EXPECT_EQ(a.error.find("Google refused the request"), std::string::npos) << a.error;
      }
    }
    EXPECT_EQ(token_posts(), 1u);
  }
  // A new sign-in is asked again.
  google_.configure({{"refresh_tokens", {"r2"}}});
  ASSERT_TRUE(call("save_google_token", {{"refresh", "r2"}, {"access", "old"}, {"expiresIn", 1}}).ok);
  EXPECT_TRUE(call("fetch_calendar_json", week).ok);
  EXPECT_EQ(token_posts(), 2u);
}

class SearchBound : public CalendarCore {
 protected:
  SearchBound() : CalendarCore("20") {}
};

TEST_F(SearchBound, ASearchUnderALongRetryAfterEndsWithinAMinuteAndSaysSo) {
  const json limited = {{"status", 429}, {"reason", "rateLimitExceeded"}, {"retry_after", 45}};
  google_.configure({{"events", {{"primary", json::array()}}},
                     {"plan", {{"list", {limited, limited, limited, limited, limited}}}}});
  const auto t0 = std::chrono::steady_clock::now();
  const Answer a = call("search_calendar_events", {{"query", "open"}});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(a.error, "Google API Search Error: Google is limiting requests or unavailable just now, and still was after 2 "
                     "tries: Rate Limit Exceeded\n");
  EXPECT_EQ(google_.requests("/calendar/v3/calendars/primary/events").size(), 2u);
  EXPECT_LE(took, double(calendar::kSearchTimeLimit.count()));
}
