// Every calendar command against the Google stand-in as Google behaves: rate limits and outages
// retried with backoff, other refusals said as Google's, an expired access token renewed on the
// first 401, and listings that end with a clear error however Google's pages misbehave.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>

#include "calendar/calendar_core.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace {

const std::string kEvents = "/calendar/v3/calendars/primary/events";
// This is the full error text with the prefix of fetch_calendar_json. The search command answers
// the same failure under its own prefix, so its text is written out where it is checked.
const std::string kNotAPage = "Google API Error: Failed to read Google's answer: it is not a page of events\n";

// A one-hour event from 15:00 to 16:00 UTC. The day is pasted in front of the time as it stands,
// so it must be a full date with two-digit month and day.
json slot(const std::string& id, const std::string& summary, const std::string& day) {
  return {{"kind", "calendar#event"}, {"id", id}, {"status", "confirmed"}, {"summary", summary},
          {"start", {{"dateTime", day + "T15:00:00Z"}, {"timeZone", "America/Chicago"}}},
          {"end", {{"dateTime", day + "T16:00:00Z"}, {"timeZone", "America/Chicago"}}}};
}

// With an empty next the nextPageToken key is left out altogether, which ends the listing. Any
// other text makes the reader ask for one more page.
json page(const json& items, const std::string& next = "") {
  json p = {{"kind", "calendar#events"}, {"items", items}};
  if (!next.empty()) p["nextPageToken"] = next;
  return p;
}

class GoogleLimits : public CalendarCore {
 protected:
  // The backoff base in milliseconds, kept small so that four doubled waits (20, 40, 80, 160) add
  // well under a second per command.
  GoogleLimits() : CalendarCore("20") {}
  void SetUp() override {
    CalendarCore::SetUp();
    // The ids are the ones commands() names: work and open2 are swapped, open1 is toggled and
    // described, open2 is deleted.
    google_.configure({{"events", {{"primary", {slot("work", "Smith - 1 Main St", "2025-01-15"),
                                                slot("open1", "Open", "2025-01-16"), slot("open2", "Open", "2025-01-17")}}}}});
  }

  // Returns copies of the logged requests of one kind, in the order they came. The log spans the
  // whole test and is not emptied by configure, so callers take a count beforehand or add up the
  // totals. A request with no kind, or a null one, is passed over by the string check.
  std::vector<json> of_kind(const std::string& kind) {
    std::vector<json> out;
    for (auto& r : google_.requests())
      if (r.value("kind", json()).is_string() && r["kind"] == kind) out.push_back(r);
    return out;
  }
  double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  struct Command {
    std::string name;
    json args;
    std::string kind;  // the request kind the plan is set for
  };
  // The order matters where the calendar is not set anew between commands: swap_events needs
  // open2, so delete_event, which removes it, comes last.
  static std::vector<Command> commands() {
    return {{"fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}, "list"},
            {"search_calendar_events", {{"query", "open"}}, "list"},
            {"create_availability_event",
             {{"summary", "Open"}, {"startTime", "09:00"}, {"endTime", "10:00"}, {"date", "2025-01-20"},
              {"isRecurring", false}, {"recurrenceDays", json::array()}},
             "insert"},
            {"toggle_availability", {{"eventId", "open1"}, {"newStatus", "Unavailable"}}, "patch"},
            {"update_event_description", {{"eventId", "open1"}, {"newDescription", "PHOTOG ONLY"}}, "patch"},
            {"swap_events", {{"workEventId", "work"}, {"targetEventId", "open2"}}, "get"},
            {"delete_event", {{"eventId", "open2"}, {"deleteSeries", false}}, "delete"}};
  }

};

}  // namespace

TEST_F(GoogleLimits, RateLimitsAndOutagesAreRetriedWithGrowingWaitsOnEveryCommand) {
  // A 403 is retried when its reason is a rate limit, just like 429 and 503. There are four steps
  // because the fifth try is the last one allowed; a fifth refusal would turn the success into an
  // error.
  const json plan = json::array({{{"status", 403}, {"reason", "rateLimitExceeded"}},
                                 {{"status", 429}, {"reason", "rateLimitExceeded"}},
                                 {{"status", 403}, {"reason", "userRateLimitExceeded"}},
                                 {{"status", 503}, {"reason", "backendError"}}});
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    const size_t before = of_kind(c.kind).size();
    google_.configure({{"plan", {{c.kind, plan}}}});
    ::testing::internal::CaptureStdout();
    const Answer a = call(c.name, c.args);
    // The capture is ended before the first ASSERT, because a failing ASSERT returns from the test
    // and would leave stdout captured.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(a.ok) << a.error;
    const auto reqs = of_kind(c.kind);
    // A command may send more requests of its kind than the retried one, so this is a lower bound.
    // It has to be an ASSERT: the lines below index up to before + 4.
    ASSERT_GE(reqs.size(), before + 5);
    // Four refusals, then the answer; each wait at least the doubled base of 20 ms.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(reqs[before + i]["planned"]["status"], plan[i]["status"]);
      // The times are in seconds. For i = 3 the base wait is 0.020 * 8 = 0.16 s, so the gap must
      // lie between 0.16 and 0.32 + 2.0 = 2.32 s. The doubling leaves room for a wait longer than
      // its base, the 2 s for a slow machine.
      const double gap = reqs[before + i + 1]["at"].get<double>() - reqs[before + i]["at"].get<double>();
      EXPECT_GE(gap, 0.020 * (1 << i)) << "wait " << i;
      EXPECT_LT(gap, 0.020 * (1 << i) * 2 + 2.0) << "wait " << i;
    }
    // The fifth request carries no planned step, so it was answered from the calendar and the
    // success is a real one.
    EXPECT_FALSE(reqs[before + 4].contains("planned"));
    EXPECT_NE(out.find("⏳ [Lumenfold] Google answered 429; asking again in "), std::string::npos) << out;
  }
}

TEST_F(GoogleLimits, RetryAfterIsHonouredAndTheTriesAreBounded) {
  // One second is fifty times the 20 ms base, so a gap of at least 1.0 s shows that Retry-After
  // set the wait and not the backoff.
  google_.configure({{"plan", {{"patch", {{{"status", 429}, {"reason", "rateLimitExceeded"}, {"retry_after", 1}}}}}}});
  ASSERT_TRUE(call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Unavailable"}}).ok);
  auto reqs = of_kind("patch");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_GE(reqs[1]["at"].get<double>() - reqs[0]["at"].get<double>(), 1.0);

  const json limited = {{"status", 403}, {"reason", "userRateLimitExceeded"}};
  // Six refusals are planned but five tries are allowed, so it is the bound on tries that ends the
  // command and not the end of the plan.
  google_.configure({{"plan", {{"patch", {limited, limited, limited, limited, limited, limited}}}}});
  const Answer a = call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Open"}});
  // Google's own words, not its whole answer.
  EXPECT_EQ(a.error, "Failed to update event: Google is limiting requests or unavailable just now, and still was "
                     "after 5 tries: User Rate Limit Exceeded\n");
  // Two requests from the first toggle plus five from this one.
  EXPECT_EQ(of_kind("patch").size(), 7u);
}

TEST_F(GoogleLimits, ALongRetryAfterIsWaitedAtMostThirtySecondsAndAChangeEndsWithinAMinute) {
  const json limited = {{"status", 429}, {"reason", "rateLimitExceeded"}, {"retry_after", 45}};
  // The 45 s asked for is cut to 30 s. After the second refusal another 30 s would reach the full
  // minute, so the command gives up after 2 tries although five steps are planned.
  google_.configure({{"plan", {{"patch", {limited, limited, limited, limited, limited}}}}});
  Answer a;
  const double took = seconds([&] { a = call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Unavailable"}}); });
  EXPECT_EQ(a.error, "Failed to update event: Google is limiting requests or unavailable just now, and still was "
                     "after 2 tries: Rate Limit Exceeded\n");
  const auto reqs = of_kind("patch");
  ASSERT_EQ(reqs.size(), 2u);
  const double gap = reqs[1]["at"].get<double>() - reqs[0]["at"].get<double>();
  // The lower bound sits a little under 30 s for timing error; the upper one stays below 45 s, so
  // waiting the full Retry-After would fail.
  EXPECT_GE(gap, 29.5);
  EXPECT_LT(gap, 40.0);
  EXPECT_LT(took, 60.0);
}

TEST_F(GoogleLimits, AListingSaysARateLimitWithItsWaitAndARefusalAsARefusal) {
  struct Case {
    std::string what;
    json steps, detail;
  };
  const json forbidden = {{"status", 403}, {"reason", "forbidden"}};
  const json long_limit = {{"status", 429}, {"reason", "rateLimitExceeded"}, {"retry_after", 20}};
  const json longer = {{"status", 403}, {"reason", "rateLimitExceeded"}, {"retry_after", 90}};
  const json plain = {{"status", 403}, {"reason", "userRateLimitExceeded"}};
  // A 20 s wait is reported as it is, while 90 s is reported as the 30 s cap. In the last case the
  // next wait after 20, 40, 80 and 160 ms is still under a second and is said as 1. One-step plans
  // use json::array because bare braces around a single json value can be taken for the value
  // itself.
  const std::vector<Case> cases = {
      {"a plain 403", json::array({forbidden}), {{"refused", true}}},
      // Longer than the listing's bound: not waited for, the wait said.
      {"a Retry-After past the bound", json::array({long_limit}), {{"rateLimited", true}, {"retryAfterSeconds", 20}}},
      {"a Retry-After past the longest wait", json::array({longer}), {{"rateLimited", true}, {"retryAfterSeconds", 30}}},
      // Limited on every try within the bound: the next backoff wait.
      {"limited on every try", json::array({plain, plain, plain, plain, plain, plain}),
       {{"rateLimited", true}, {"retryAfterSeconds", 1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    google_.configure({{"plan", {{"list", c.steps}}}});
    Answer a;
    const double took = seconds([&] { a = call("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}); });
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.detail) << a.error;
    // Had the 20 s or the capped 30 s been slept through, this would fail.
    EXPECT_LT(took, 10.0);
    // Drops the steps a case did not use, such as the sixth refusal of the last one, before the
    // next listing.
    google_.configure({{"plan", {{"list", json::array()}}}});
  }
}

namespace {
// Google's own backoff base, as the program runs it.
class GoogleBurst : public CalendarCore {
 protected:
  // A first wait of at least 1000 ms outlasts a per-second budget. With a base of 20 ms all five
  // tries could fall within the same second and fail.
  GoogleBurst() : CalendarCore("1000") {}
};
}  // namespace

TEST_F(GoogleBurst, ABurstPastGooglesPerSecondBudgetIsWaitedOutAndEveryChangeLands) {
  json events = json::array();
  // The digit is appended to the day, giving 2025-01-10 to 2025-01-15, so the count must not go
  // past ten.
  for (int i = 0; i < 6; ++i) events.push_back(slot("s" + std::to_string(i), "Open", "2025-01-1" + std::to_string(i)));
  google_.configure({{"events", {{"primary", events}}}, {"per_second", 3}});
  for (int i = 0; i < 6; ++i) {
    const Answer a = call("toggle_availability", {{"eventId", "s" + std::to_string(i)}, {"newStatus", "Unavailable"}});
    EXPECT_TRUE(a.ok) << i << ": " << a.error;
  }
  size_t patches = 0;
  for (const auto& r : google_.requests())
    if (r.value("method", "") == "PATCH") ++patches;
  // Refused tries are logged too, and an unrefused toggle sends one PATCH. Exactly 6 would mean
  // the budget was never exceeded and the test had shown nothing.
  EXPECT_GT(patches, 6u);  // some were limited and sent again
}

// The reason inside the 403 decides, not the status: quotaExceeded speaks of limits but is
// answered at once, unlike the two rate limit reasons.
TEST_F(GoogleLimits, AnyOther403IsGooglesRefusalNotASignInProblem) {
  struct Case {
    std::string reason, text;
  } cases[] = {{"forbidden", "Google refused the request: Forbidden\n"},
               {"insufficientPermissions", "Google refused the request: Request had insufficient authentication scopes.\n"},
               {"quotaExceeded", "Google refused the request: Calendar usage limits exceeded.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const size_t before = of_kind("patch").size();
    google_.configure({{"plan", {{"patch", {{{"status", 403}, {"reason", c.reason}}}}}}});
    const Answer a = call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Unavailable"}});
    EXPECT_EQ(a.error, "Failed to update event: " + c.text);
    EXPECT_EQ(of_kind("patch").size(), before + 1);  // not retried
    EXPECT_EQ(a.error.find("GOOGLE_AUTH_REVOKED"), std::string::npos);
  }
  // No 403 led to a token renewal, which is kept for a 401.
  EXPECT_TRUE(google_.requests("/token").empty());
}

TEST_F(GoogleLimits, EveryCommandRenewsAnExpiredAccessTokenOnTheFirst401) {
  int n = 0;
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    // The page saved a token Google no longer takes (it expired early, or was revoked).
    const std::string stale = "stale-" + std::to_string(++n);
    ASSERT_TRUE(call("save_google_token", {{"refresh", "r"}, {"access", stale}}).ok);
    // Earlier commands have changed or deleted events, so each one starts from the full calendar
    // again.
    google_.configure({{"events", {{"primary", {slot("work", "Smith - 1 Main St", "2025-01-15"),
                                                slot("open1", "Open", "2025-01-16"), slot("open2", "Open", "2025-01-17")}}}}});
    const size_t tokens = google_.requests("/token").size();
    const Answer a = call(c.name, c.args);
    ASSERT_TRUE(a.ok) << a.error;
    // Exactly one renewal, also for a command that sends several requests: the later ones must use
    // the new token.
    EXPECT_EQ(google_.requests("/token").size(), tokens + 1);
    const auto reqs = of_kind(c.kind);
    const auto& last = reqs.back();
    EXPECT_EQ(last["authorization"].get<std::string>().rfind("Bearer ya29.standin-", 0), 0u);
    bool refused = false;
    // The stale token must have been sent at least once; otherwise the renewal did not come from
    // Google's 401.
    for (const auto& r : google_.requests())
      refused = refused || r["authorization"] == "Bearer " + stale;
    EXPECT_TRUE(refused);
  }
  // A 401 after the renewal is answered, not renewed again.
  const json unauth = {{"status", 401}, {"body", {{"error", {{"code", 401}, {"message", "Invalid Credentials"}}}}}};
  // The saved token is good by now, so both 401s come from the plan: the first causes the renewal,
  // the second meets the renewed token and ends the command.
  google_.configure({{"plan", {{"patch", {unauth, unauth}}}}});
  const size_t tokens = google_.requests("/token").size();
  const Answer a = call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Open"}});
  EXPECT_EQ(a.error, "Failed to update event: Google did not accept the sign-in (401): Invalid Credentials\n");
  EXPECT_EQ(google_.requests("/token").size(), tokens + 1);
  // Google refuses the refresh token itself: the revoked text, for the page to sign out.
  ASSERT_TRUE(call("save_google_token", {{"refresh", "gone"}, {"access", "stale-x"}}).ok);
  google_.configure({{"refresh_tokens", {"r"}}});
  const Answer revoked = call("toggle_availability", {{"eventId", "open1"}, {"newStatus", "Open"}});
  EXPECT_NE(revoked.error.find("GOOGLE_AUTH_REVOKED"), std::string::npos) << revoked.error;
}

TEST_F(GoogleLimits, AListingThatWouldNotEndStopsWithAClearError) {
  struct Case {
    std::string what, command;
    json steps;
    std::string error;
  };
  // Each plan is longer than the bound it tests, so the listing has to stop by itself: 5 pages
  // against 2, 260 against 200, and 12 pages of 2500 events, or 30000, against 25000. Ten huge
  // pages hold exactly 25000, which is still allowed; the eleventh makes 27500.
  json repeating = json::array(), endless = json::array(), huge = json::array();
  for (int i = 0; i < 5; ++i) repeating.push_back({{"status", 200}, {"body", page(json::array(), "again")}});
  // Every page names a different next page, so the check for a repeated one cannot end this
  // listing first.
  for (int i = 0; i < 260; ++i)
    endless.push_back({{"status", 200}, {"body", page(json::array(), "p" + std::to_string(i))}});
  json many = json::array();
  for (int i = 0; i < 2500; ++i) many.push_back({{"id", "x"}});
  for (int i = 0; i < 12; ++i) huge.push_back({{"status", 200}, {"body", page(many, "h" + std::to_string(i))}});
  const std::vector<Case> cases = {
      {"the same next page twice", "fetch_calendar_json", repeating,
       "Google API Error: Google's listing named the same next page twice; it was stopped after 2 pages\n"},
      // The search has no time limit of its own, so only the page bound ends it.
      {"a new next page every time", "search_calendar_events", endless,
       "Google API Search Error: Google's listing did not end within 200 pages; it was stopped\n"},
      {"more events than any calendar lists", "fetch_calendar_json", huge,
       "Google API Error: Google's listing holds more than 25000 events; it was stopped\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    google_.configure({{"plan", {{"list", c.steps}}}});
    Answer a;
    const json args = c.command == "fetch_calendar_json" ? json{{"start", "2025-01-13"}, {"end", "2025-01-19"}}
                                                          : json{{"query", "open"}};
    const double took = seconds([&] { a = call(c.command, args); });
    EXPECT_EQ(a.error, c.error);
    EXPECT_LT(took, 60.0);
    google_.configure({{"plan", {{"list", json::array()}}}});
  }
  // The most requests the three cases may send together. The 201 leaves room for one request past
  // the page bound, and 12 is the whole huge plan.
  EXPECT_LE(of_kind("list").size(), 2u + 201u + 12u);
}

TEST_F(GoogleLimits, AListingStopsWhenThePagesWaitRunsOutAndTheCoreTaskEndsWithIt) {
  json slow = json::array();
  // Pages arrive after about 3, 6 and 9 s, so the 8 s limit falls while the third is awaited. All
  // ten would take 30 s, beyond the 20 s allowed below.
  for (int i = 0; i < 10; ++i) slow.push_back({{"delay", 3}, {"status", 200}, {"body", page(json::array(), "s" + std::to_string(i))}});
  google_.configure({{"plan", {{"list", slow}}}});
  Answer a;
  const double took = seconds([&] { a = call("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}); });
  EXPECT_EQ(a.error, "Google API Error: Google's listing took longer than 8 s and was stopped\n");
  // Running out of time gives the same detail as a dropped connection.
  EXPECT_EQ(a.value, json({{"unreachable", true}}));
  EXPECT_GE(took, 7.5);
  EXPECT_LT(took, 20.0);
  // Three requests start within 8 s, and one more is tolerated. A higher count would mean the
  // listing went on in the background after its error.
  EXPECT_LE(of_kind("list").size(), 4u);
}

TEST_F(GoogleLimits, AnAnswerThatIsNotAPageOfEventsIsAFailure) {
  // All of these arrive with status 200, so it is the shape of the body that is refused. Even a
  // list holding a valid event fails, since a page must be an object with its items in an array.
  const std::vector<std::pair<std::string, json>> cases = {
      {"an empty body", ""}, {"a list", json::array({slot("a", "A", "2025-01-14")})},
      {"items that are an object", {{"kind", "calendar#events"}, {"items", {{"a", 1}}}}},
      {"a number", 7}};
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    // One step is enough: a retry would be answered from the calendar and succeed, so the expected
    // error also shows that the answer is not asked for again.
    google_.configure({{"plan", {{"list", {{{"status", 200}, {"body", body}}}}}}});
    Answer a;
    const double took = seconds([&] { a = call("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}); });
    EXPECT_EQ(a.error, kNotAPage);
    EXPECT_LT(took, 10.0);
  }
  google_.configure({{"plan", {{"list", {{{"status", 200}, {"body", json::array()}}}}}}});
  EXPECT_EQ(call("search_calendar_events", {{"query", "open"}}).error,
            "Google API Search Error: Failed to read Google's answer: it is not a page of events\n");
}

TEST_F(GoogleLimits, AListingWithoutAnAnswerSaysGoogleWasUnreachableAndARefusalDoesNot) {
  const json refused = {{"status", 403}, {"reason", "forbidden"}, {"body", {{"error", {{"code", 403}, {"message", "No."}}}}}};
  const json busy = {{"status", 503}, {"reason", "backendError"}};
  const json unreachable = {{"unreachable", true}};
  // Each entry holds a name, the planned steps and the expected detail. Each drop is a single
  // step, so a second try would have succeeded: a lost connection ends the listing at once. Eight
  // busy answers outlast the five tries. The null json() means no detail at all, so a busy Google
  // or an unreadable page is not mistaken for being unreachable or refused.
  const std::vector<std::tuple<std::string, json, json>> cases = {
      {"the connection dropped before Google acted", json::array({{{"drop", "before"}}}), unreachable},
      {"the answer lost after Google acted", json::array({{{"drop", "after"}}}), unreachable},
      {"Google refused the request", json::array({refused}), {{"refused", true}}},
      {"Google still busy after every try", json::array({busy, busy, busy, busy, busy, busy, busy, busy}), json()},
      {"an answer that is not a page", json::array({{{"status", 200}, {"body", 7}}}), json()}};
  for (const auto& [what, steps, detail] : cases) {
    SCOPED_TRACE(what);
    google_.configure({{"plan", {{"list", steps}}}});
    const Answer a = call("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, detail);
    google_.configure({{"plan", {{"list", json::array()}}}});
  }
}
