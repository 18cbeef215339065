// The calendar commands through the real dispatcher against the Google stand-in: what goes
// over the wire (query texts, bodies byte for byte), the answers, the log lines and the texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "calendar/calendar_core.hpp"
#include "calendar/chicago_time.hpp"
#include "calendar/event_record.hpp"
#include "support/google_standin.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace {

const std::string kEvents = "/calendar/v3/calendars/primary/events";

// Builds an event in the form Google answers it, with a start and an end that carry their own
// offsets. The timeZone member stays America/Chicago even when a test passes a UTC or Auckland
// time, so the instant comes from the offset in the text.
json timed(const std::string& id, const std::string& summary, const std::string& start, const std::string& end,
           json extra = json::object()) {
  json e = {{"kind", "calendar#event"}, {"id", id}, {"status", "confirmed"}, {"summary", summary},
            {"start", {{"dateTime", start}, {"timeZone", "America/Chicago"}}},
            {"end", {{"dateTime", end}, {"timeZone", "America/Chicago"}}}};
  // The update replaces whole top-level members and does not merge into them. An extra of {"end":
  // {"date": ...}} therefore removes the built end with its dateTime, which is how "j3" below gets
  // a date-only end although an empty end text was passed.
  e.update(extra);
  return e;
}

// Splits captured output into lines without their newline. Empty lines are kept, but text after
// the last newline is dropped: "a\nb" gives only "a". A log line that lost its newline would
// therefore be absent from the result and fail the exact log checks.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> v;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) v.push_back(out.substr(at, nl - at));
  return v;
}

// Adds log capture and a view of the recorded requests to the running core. The record grows
// through a whole test and is not reset between commands, so the tests either count from the start
// or take the size in `before` and index from there.
class CalendarOps : public CalendarCore {
 protected:
  // The answer and the core's log lines of one call.
  Answer logged(const std::string& name, const json& args, std::vector<std::string>& log) {
    ::testing::internal::CaptureStdout();
    // The call must sit between the start and the end of the capture. The result replaces whatever
    // `log` held, so after several calls through the same vector it shows the last call only, and
    // front() and back() are that call's first and last lines.
    Answer a = call(name, args);
    log = lines_of(::testing::internal::GetCapturedStdout());
    return a;
  }
  // Replaces the primary calendar's whole list, including what earlier commands created or moved
  // there. Other settings, such as a page size, are given in separate configure calls and work
  // together with the list.
  void events(const json& list) { google_.configure({{"events", {{"primary", list}}}}); }
  std::vector<json> calendar_requests() {
    // rfind with position 0 is a prefix test, so both the collection itself and single events
    // below it are kept, in the order they were sent.
    std::vector<json> out;
    for (auto& r : google_.requests())
      if (r["path"].get<std::string>().rfind(kEvents, 0) == 0) out.push_back(r);
    return out;
  }
  // Reads the decoded value, so a time shows its colons here while raw_query shows %3A. The first
  // match wins, and the "<absent>" marker tells a parameter that was not sent from one sent with
  // an empty value.
  static std::string query_value(const json& req, const std::string& key) {
    for (const auto& kv : req["query"])
      if (kv[0] == key) return kv[1];
    return "<absent>";
  }
};

}  // namespace

// One winter and one summer week, because the same Chicago midnight is 06:00Z under standard time
// and 05:00Z under daylight time. The events near the edges of the July week show that the window
// follows the zone's rules and not a fixed offset.
TEST_F(CalendarOps, ListingFollowsPagesInChicagoDaysAndMapsRecords) {
  events({timed("w1", "Open", "2025-01-13T08:00:00-06:00", "2025-01-13T10:00:00-06:00"),
          timed("w2", "12 Elm SDR", "2025-01-19T23:30:00-06:00", "2025-01-20T00:30:00-06:00"),
          // The whole July week, and 00:30 on its first day, which a fixed -06:00 would miss.
          timed("j1", "Early shoot", "2025-07-14T05:30:00Z", "2025-07-14T06:45:00Z",
                {{"recurringEventId", "series9"}, {"location", "1 Main St"},
                 {"description", "<b>Services:</b> Drone photos, Fizz<br>% video later"}}),
          {{"id", "allday"}, {"summary", "OPEN all day"}, {"start", {{"date", "2025-07-15"}}},
           {"end", {{"date", "2025-07-16"}}}},
          timed("j2", "Noon", "2025-07-15T12:00:00-05:00", "2025-07-15T13:05:00-05:00",
                {{"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=TU"}}}),
          timed("j3", "Date-only end", "2025-07-16T09:05:00-05:00", "", {{"end", {{"date", "2025-07-17"}}}}),
          timed("j4", "Late", "2025-07-20T23:59:00-05:00", "2025-07-21T00:30:00-05:00"),
          // The first hour of the day after the week: inside a fixed -06:00 window, outside the real one.
          timed("next", "Next day", "2025-07-21T00:30:00-05:00", "2025-07-21T01:00:00-05:00")});
  // Two events a page: the two of the winter week fit in one answer, while the July week has five
  // (j1, allday, j2, j3, j4) and needs three. That gives one request for the first listing and
  // three for the second.
  google_.configure({{"page_size", 2}});

  std::vector<std::string> log;
  Answer winter = logged("fetch_calendar_json", {{"start", "2025-01-13"}, {"end", "2025-01-19"}}, log);
  ASSERT_TRUE(winter.ok) << winter.error;
  auto reqs = calendar_requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The whole query is compared as sent, which fixes the order of the parameters and the escaping
  // of the colons, and shows that neither maxResults nor pageToken is present. The end day is
  // included up to its last second: January 19 ends at 05:59:59Z on the 20th.
  EXPECT_EQ(reqs[0]["raw_query"],
            "timeMin=2025-01-13T06%3A00%3A00Z&timeMax=2025-01-20T05%3A59%3A59Z&singleEvents=true&orderBy=startTime");
  const json w = json::parse(winter.value.get<std::string>());
  ASSERT_EQ(w.size(), 2u);
  // This event runs past midnight. The record takes its date from the start, and the end is a bare
  // clock time, so "12:30am" belongs to the following day without the record saying so. The SDRush
  // tag comes from the title, as there is no description.
  EXPECT_EQ(w[1]["date"], "2025-01-19");
  EXPECT_EQ(w[1]["time"], "11:30pm");
  EXPECT_EQ(w[1]["endTime"], "12:30am");
  EXPECT_EQ(w[1]["tags"], json::array({"SDRush"}));
  EXPECT_EQ(log.front(), "🚀 [Lumenfold] fetch_calendar_json called for 2025-01-13 to 2025-01-19");
  EXPECT_NE(std::find(log.begin(), log.end(), "🔹 [Lumenfold] Including Availability Event: Open"), log.end());

  Answer summer = logged("fetch_calendar_json", {{"start", "2025-07-14"}, {"end", "2025-07-20"}}, log);
  ASSERT_TRUE(summer.ok) << summer.error;
  reqs = calendar_requests();
  // The record still holds the winter request at index 0, so the summer pages are the entries 1 to
  // 3.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(query_value(reqs[1], "timeMin"), "2025-07-14T05:00:00Z");
  EXPECT_EQ(query_value(reqs[1], "timeMax"), "2025-07-21T04:59:59Z");
  // A page token does not stand in for the other parameters: each following page must repeat the
  // expansion of series and the ordering.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(query_value(reqs[i], "singleEvents"), "true");
    EXPECT_EQ(query_value(reqs[i], "orderBy"), "startTime");
    EXPECT_EQ(query_value(reqs[i], "maxResults"), "<absent>");
  }
  EXPECT_EQ(query_value(reqs[1], "pageToken"), "<absent>");
  EXPECT_NE(query_value(reqs[2], "pageToken"), "<absent>");
  EXPECT_NE(query_value(reqs[3], "pageToken"), "<absent>");
  // Different tokens show that the third request used the token of the second answer; sending the
  // first token again would fetch the same page twice.
  EXPECT_NE(query_value(reqs[2], "pageToken"), query_value(reqs[3], "pageToken"));

  const std::string text = summer.value.get<std::string>();
  const json s = json::parse(text);
  std::vector<std::string> ids;
  for (const auto& r : s) ids.push_back(r["id"]);
  // Both pages in order, no all-day event; the weekly series as its one instance of the week.
  EXPECT_EQ(ids, (std::vector<std::string>{"j1", "j2_20250715T170000Z", "j3", "j4"}));
  // Cuts out the first record up to and including its closing brace. This works because a record
  // holds no nested object, so the first "}," is its end. The comparison is on text to fix the
  // member order too. The start 05:30Z is 1752471000 in Unix seconds and 12:30am in Chicago.
  // "Drone" gives Aerials and "Fizz" gives Video; the "video" behind the % plays no part.
  EXPECT_EQ(text.substr(0, text.find("},") + 1),
            R"([{"id":"j1","summary":"Early shoot","date":"2025-07-14","time":"12:30am","endTime":"1:45am",)"
            R"("location":"1 Main St","tags":["Aerials","Video"],)"
            R"("description":"<b>Services:</b> Drone photos, Fizz<br>% video later","recurrence":["DetectedInstance"],)"
            R"("recurringEventId":"series9","startTimestamp":1752471000,"guests":0,"declined":false})");
  EXPECT_EQ(s[1]["time"], "12:00pm");
  EXPECT_EQ(s[1]["endTime"], "1:05pm");
  // An instance carries no rule of its own, only the id of its series, and the record marks that
  // with "DetectedInstance". The event j3 below has neither a rule nor a series id and answers
  // null, so a caller can tell the two apart.
  EXPECT_EQ(s[1]["recurrence"], json::array({"DetectedInstance"}));
  EXPECT_EQ(s[1]["recurringEventId"], "j2");
  EXPECT_EQ(s[2]["time"], "9:05am");
  // An end with only a date has no clock time to show: the field becomes an empty text and the
  // event is still listed.
  EXPECT_EQ(s[2]["endTime"], "");
  EXPECT_EQ(s[2]["recurrence"], nullptr);
  EXPECT_EQ(s[3]["date"], "2025-07-20");

  const std::vector<std::string> want = {
      "🚀 [Lumenfold] fetch_calendar_json called for 2025-07-14 to 2025-07-20",
      "📅 [Lumenfold] Calling Google API...",
      "🔄 [Lumenfold] Fetching next page of events...",
      "🔄 [Lumenfold] Fetching next page of events...",
      "✅ [Lumenfold] API success. Total events fetched: 5",
      "🔹 [Lumenfold] Including Availability Event: OPEN all day",
      "📤 [Lumenfold] Returning JSON length: " + std::to_string(text.size())};
  // The full log is compared, so an extra or missing line fails as well. Two "next page" lines go
  // with three pages, and the total of 5 counts the all-day event although only four records are
  // answered: counting comes before dropping.
  EXPECT_EQ(log, want);
}

// A calendar kept in Auckland answers its times with Auckland's offset and has its all-day events
// on Auckland's days; the records are Chicago's days all the same. Out of office, focus time and
// working location entries are neither shoots nor slots: never listed, searched or swapped into.
TEST_F(CalendarOps, AnotherCalendarZoneAndGooglesOwnEventKinds) {
  // In January Auckland is 13 hours ahead of UTC, so its January 15 begins at 11:00Z on the 14th,
  // which is 5:00am in Chicago. That puts the all-day event of the 15th inside the window asked
  // for January 14.
  google_.configure({{"time_zone", "Pacific/Auckland"}});
  auto kind = [](const char* type) { return json{{"eventType", type}}; };
  events({timed("shoot", "Ann Lee - Photos", "2025-01-15T08:30:00+13:00", "2025-01-15T10:00:00+13:00"),
          timed("late", "Open", "2025-01-14T23:30:00-06:00", "2025-01-15T00:30:00-06:00", kind("default")),
          timed("away", "Open", "2025-01-14T09:00:00-06:00", "2025-01-14T17:00:00-06:00", kind("outOfOffice")),
          timed("focus", "Unavailable", "2025-01-14T13:00:00-06:00", "2025-01-14T14:00:00-06:00", kind("focusTime")),
          timed("where", "Ann Lee - Office", "2025-01-14T08:00:00-06:00", "2025-01-14T09:00:00-06:00",
                kind("workingLocation")),
          {{"id", "allday"}, {"summary", "Open"}, {"start", {{"date", "2025-01-15"}}}, {"end", {{"date", "2025-01-16"}}}}});
  std::vector<std::string> log;
  Answer day = logged("fetch_calendar_json", {{"start", "2025-01-14"}, {"end", "2025-01-14"}}, log);
  ASSERT_TRUE(day.ok) << day.error;
  // 08:30 on the 15th in Auckland is 1:30pm on the 14th here; the all-day event is no record.
  const json s = json::parse(day.value.get<std::string>());
  // Id, day and time are joined into one text so that a single comparison checks the records'
  // order and their conversion together.
  std::vector<std::string> got;
  for (const auto& r : s) got.push_back(r["id"].get<std::string>() + " " + r["date"].get<std::string>() + " " + r["time"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"shoot 2025-01-14 1:30pm", "late 2025-01-14 11:30pm"}));
  // Slot lines for the ordinary slot and the all-day one (logged before it is dropped), none for
  // Google's own kinds titled as slots.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("Including Availability") != std::string::npos; }), 2);
  // All six entries count as fetched, the ones later left out included. The number is what Google
  // answered, not the number of records returned.
  EXPECT_NE(std::find(log.begin(), log.end(), "✅ [Lumenfold] API success. Total events fetched: 6"), log.end());

  // "Ann" is in the titles of both "shoot" and "where". Only the event type separates them, so one
  // result means that the working location was filtered out of the search as well.
  Answer found = call("search_calendar_events", {{"query", "Ann"}});
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0]["id"], "shoot");

  // Both targets have titles that pass the slot rule, "Open" and "Unavailable", so a check of the
  // title alone would let the swap overwrite them. The event type has to be looked at too, and the
  // answer is the same text as for a booked target.
  for (const char* target : {"away", "focus"})
    EXPECT_EQ(call("swap_events", {{"workEventId", "shoot"}, {"targetEventId", target}}).error,
              "Target slot is not marked as Open or Unavailable. Cannot overwrite existing work.")
        << target;
  // Nothing but reads so far: a refused swap must stop before its first write, or the shoot would
  // already have been moved.
  for (const auto& r : calendar_requests()) EXPECT_EQ(r["method"], "GET");
}

TEST_F(CalendarOps, ListingEmptyRangeBadDaysAndAFailingPage) {
  events(json::array());
  std::vector<std::string> log;
  // A range whose start and end are the same day is valid and covers that day. The days of this
  // call also fall on a clock change: from 06:00Z to 04:59:59Z the next day is 23 hours less a
  // second, which adding 24 hours to the start would miss.
  Answer empty = logged("fetch_calendar_json", {{"start", "2025-03-09"}, {"end", "2025-03-09"}}, log);
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, "[]");
  EXPECT_EQ(log.back(), "📤 [Lumenfold] Returning JSON length: 2");
  // The day daylight-saving time begins still starts at its local midnight (CST).
  EXPECT_EQ(query_value(calendar_requests().back(), "timeMin"), "2025-03-09T06:00:00Z");
  EXPECT_EQ(query_value(calendar_requests().back(), "timeMax"), "2025-03-10T04:59:59Z");

  // Each entry is used as the end day beside a valid start, so the error must come from the end.
  // The texts are part of the answer. Note that "2025-01" reads as invalid characters here, while
  // parse_date and the slot command answer "premature end of input" for the same text.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"2025-13-01", "input is out of range"},
      {"2025-02-29", "input is out of range"},
      {"2025-01", "input contains invalid characters"},
      {"2025-01-05T00:00:00-06:00", "trailing input"},
      {"25-01-05", "input contains invalid characters"}};
  for (const auto& [day, text] : bad) {
    Answer a = call("fetch_calendar_json", {{"start", "2025-01-01"}, {"end", day}});
    EXPECT_FALSE(a.ok) << day;
    EXPECT_EQ(a.error, text) << day;
  }
  // Still the one request of the empty listing: both days are checked before anything goes to
  // Google.
  EXPECT_EQ(calendar_requests().size(), 1u);
  EXPECT_FALSE(call("fetch_calendar_json", {{"start", "2025-01-01"}}).ok);

  events({timed("a", "A", "2025-01-02T10:00:00Z", "2025-01-02T11:00:00Z"),
          timed("b", "B", "2025-01-02T12:00:00Z", "2025-01-02T13:00:00Z")});
  google_.configure({{"page_size", 1}});
  const std::string refusal = R"({"error":{"code":400,"message":"Bad Request"}})";
  // Skipping one GET lets the first page through and refuses the second, which exists because the
  // page size of 1 splits the two events. The body has an error message, and that message is what
  // the answer quotes.
  google_.configure({{"fail", {{{"method", "GET"}, {"skip", 1}, {"status", 400}, {"body", json::parse(refusal)}}}}});
  // A refused second page: the first page's events are not answered.
  Answer failed = logged("fetch_calendar_json", {{"start", "2025-01-02"}, {"end", "2025-01-02"}}, log);
  EXPECT_EQ(failed.error, "Google API Error: Google refused the request: Bad Request\n");
  // The log shows the error quoted and escaped, so its newline appears as a backslash and an n on
  // one line, while the answer above ends in a real newline.
  EXPECT_EQ(log.back(), "❌ [Lumenfold] Google API Failed: \"Google refused the request: Bad Request\\n\"");
}

// Tags come from the part of the description between the "Services:" label and the first %,
// matched without regard to case, plus one tag that depends on the title alone. They are answered
// in a fixed order and not in the order of the text: "Matterport<br>Fizz reel" gives Video before
// Matterport.
TEST(CalendarRecords, ServiceTagRule) {
  struct Case {
    std::string description, summary;
    std::vector<std::string> tags;
  };
  // "Digital Twilight" is not a twilight shoot: alone it gives no tag, and "Digital Twilight,
  // Twilight" gives Twilight once, for the second mention. The two non-ASCII entries show that
  // matching happens after full upper-casing, where one letter can become two: the ligature then
  // matches FLOOR, and the sharp s no longer looks like a single S.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"Services: aerials, floorplan", "", {"Aerials", "Floor Plan"}},
      {"Services: Floor Plan + Zillow 3D + measurement", "", {"Floor Plan", "Zillow", "Measurement"}},
      {"services: drone video", "", {}},              // only the exact label starts the text
      {"SERVICES: drone video", "x sdr", {"SDRush"}},  // the title rule stands alone
      {"Drone first. Services: photos", "", {}},      // before the label does not count
      {"Services: photos % drone, video", "", {}},    // after the first % does not count
      {"Services: Matterport<br>Fizz reel", "", {"Video", "Matterport"}},
      {"Services: DIGITAL TWILIGHT", "", {}},
      {"Services: Digital Twilight, Twilight", "", {"Twilight"}},
      {"Services: twilight", "", {"Twilight"}},
      {"Services: AERIAL VIDEO FLOORPLAN MATTERPORT ZILLOW MEASUREMENT TWILIGHT", "SDRush 1",
       {"Aerials", "Video", "Floor Plan", "Matterport", "Zillow", "Measurement", "Twilight", "SDRush"}},
      {"Services: Mea\xC3\x9Furement", "", {}},  // ß upper-cases to SS
      {"Services: \xEF\xAC\x82oor plan", "", {"Floor Plan"}},  // ﬂ upper-cases to FL
      {"Services: Video", "123 Main (SDR)", {"Video", "SDRush"}},
  };
  // The description and title are printed on failure, since the line number is the same for each
  // case.
  for (const auto& c : cases)
    EXPECT_EQ(calendar::service_tags(c.description, c.summary), c.tags) << c.description << " | " << c.summary;

}

// One rule for slots; the page's title tests carry the same table.
TEST(CalendarRecords, SlotTitles) {
  // The word must start the title, after any spaces around it are removed, Unicode ones included,
  // and must end there: a space, colon or bracket may follow. Case does not matter, and what comes
  // after the word, such as "9-12" or "- vacation", is free text.
  const char* slots[] = {"Open", "OPEN", " open ", "Open slot", "Open 9-12", "Unavailable", "UNAVAILABLE - vacation",
                         "unavailable - vacation", "open:", "\xC2\xA0Open\xE3\x80\x80",
                         "\xE2\x80\x82Open\xE2\x80\x8A", "Open (AM)"};
  // These must not pass, because a slot may be overwritten by a swap or deleted as a slot. "House"
  // or "Houses" after "Open" makes it a shoot, also behind a hyphen or a wide space. A letter or
  // digit joined to the word makes it another word, accented letters included, and "unavailable"
  // later in the title does not count. An empty or blank title is no slot.
  const char* shoots[] = {"Open House Photos - Maria Gomez", "open house", "Reopened kitchen shoot",
                          "Grand Opening Twilight", "Openshaw Residence", "Reopened", "OPEN-HOUSE Smith",
                          "Open Houses tour", "Opening", "Open\xC3\xA9", "Open\xE3\x80\x80House", "Unavailable2", "Smith shoot", "", "   ",
                          "Smith - lockbox unavailable"};
  for (const char* t : slots) EXPECT_TRUE(calendar::is_availability_title(t)) << '"' << t << '"';
  for (const char* t : shoots) EXPECT_FALSE(calendar::is_availability_title(t)) << '"' << t << '"';
}

// Checks the time functions directly, without a core or requests: reading an RFC 3339 text to Unix
// seconds, showing them as Chicago's day and clock, and turning a Chicago wall time back into UTC.
TEST(CalendarRecords, ChicagoTimesAndReaders) {
  using namespace calendar;
  EXPECT_EQ(chicago_parts(parse_rfc3339("2025-01-15T09:05:00-06:00").value()).clock, "9:05am");
  EXPECT_EQ(chicago_parts(parse_rfc3339("2025-07-15T17:00:00Z").value()).clock, "12:00pm");
  const auto midnight = chicago_parts(parse_rfc3339("2025-07-15T05:30:00.250Z").value());
  EXPECT_EQ(midnight.date, "2025-07-15");
  EXPECT_EQ(midnight.clock, "12:30am");
  // Half a second before the epoch is second -1. The result goes down to the whole second, where
  // cutting toward zero would answer 0 and move times before 1970 forward.
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59.5Z").value(), -1);
  // The hour skipped in spring reads as the change; the repeated one in autumn as its first pass.
  EXPECT_EQ(utc_text(chicago_to_unix({2025, 3, 9}, {2, 30, 0})), "2025-03-09T08:00:00Z");
  // 1:30 happens twice on this day. The first pass is daylight time, five hours behind UTC, which
  // gives 06:30Z; the second would be 07:30Z. In spring 2:30 does not happen at all, and the
  // answer is 08:00Z, the moment the clocks move.
  EXPECT_EQ(utc_text(chicago_to_unix({2025, 11, 2}, {1, 30, 0})), "2025-11-02T06:30:00Z");

  // The reader takes exactly year, month and day and tells four faults apart: text that stops
  // early, a wrong character, a number out of range and anything left over, even one space.
  // February 30 has valid digits and is refused for its range, while February 29 of the leap year
  // 2024 is accepted below.
  const std::vector<std::pair<std::string, std::string>> dates = {
      {"", "premature end of input"},          {"2025-01", "premature end of input"},
      {"2025/01/15", "input contains invalid characters"}, {"2025-01-15 ", "trailing input"},
      {"2025-02-30", "input is out of range"},  {"2025-00-10", "input is out of range"}};
  for (const auto& [text, want] : dates) EXPECT_EQ(parse_date(text).error(), want) << text;
  EXPECT_TRUE(parse_date("2024-02-29"));
  // A clock is hours and minutes only: seconds are trailing input, and 24:00 is not accepted as
  // the end of a day. One digit is enough for the hour, as "9:05" shows after the loop, but the
  // minutes may not be left out.
  const std::vector<std::pair<std::string, std::string>> clocks = {
      {"9", "premature end of input"}, {"09:00:00", "trailing input"}, {"24:00", "input is out of range"},
      {"09:60", "input is out of range"}, {"9h00", "input contains invalid characters"}, {"", "premature end of input"}};
  for (const auto& [text, want] : clocks) EXPECT_EQ(parse_clock(text).error(), want) << text;
  EXPECT_EQ(parse_clock("9:05")->minute, 5u);
}

TEST_F(CalendarOps, AvailabilitySlotBodiesAndParserTexts) {
  events(json::array());
  std::vector<std::string> log;
  // Weekdays count from 0 for Sunday, so 3 and 1 are Wednesday and Monday, and 9 is no weekday.
  // January 15, 2025 is a Wednesday, one of the chosen days, so the series can start on the date
  // given.
  json args = {{"summary", "Open"}, {"startTime", "09:00"}, {"endTime", "10:00"}, {"date", "2025-01-15"},
               {"isRecurring", true}, {"recurrenceDays", {3, 1, 9}}};
  Answer made = logged("create_availability_event", args, log);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.value, nullptr);
  EXPECT_EQ(log.front(), "➕ [Lumenfold] creating event: Open on 2025-01-15 (09:00-10:00) Recurring: true");
  auto reqs = calendar_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["raw_query"], "");
  // The body is compared byte for byte: 09:00 in winter is 15:00Z, the rule lists the days in the
  // order they were picked (WE before MO), and the 9 is left out without an error. The zone is
  // sent beside the UTC time, and a weekly series needs it to keep its local hour across clock
  // changes.
  EXPECT_EQ(reqs[0]["raw_body"],
            R"({"summary":"Open","start":{"dateTime":"2025-01-15T15:00:00Z","timeZone":"America/Chicago"},)"
            R"("end":{"dateTime":"2025-01-15T16:00:00Z","timeZone":"America/Chicago"},)"
            R"("recurrence":["RRULE:FREQ=WEEKLY;BYDAY=WE,MO"]})");

  // The same 09:00 in July is 14:00Z. The days are filled in while the recurring flag is off, and
  // the flag decides: no rule may be sent.
  args = {{"summary", "open"}, {"startTime", "09:00"}, {"endTime", "10:00"}, {"date", "2025-07-15"},
          {"isRecurring", false}, {"recurrenceDays", {1, 3}}};
  ASSERT_TRUE(call("create_availability_event", args).ok);
  args["isRecurring"] = true;
  // Neither 7 nor -1 is a weekday, so no day remains. The slot is then sent as a single event,
  // with the same bytes as the one that was not recurring, and not with a rule that has an empty
  // day list.
  args["recurrenceDays"] = {7, -1};
  ASSERT_TRUE(call("create_availability_event", args).ok);
  reqs = calendar_requests();
  const std::string july = R"({"summary":"open","start":{"dateTime":"2025-07-15T14:00:00Z","timeZone":"America/Chicago"},)"
                           R"("end":{"dateTime":"2025-07-15T15:00:00Z","timeZone":"America/Chicago"}})";
  EXPECT_EQ(reqs[1]["raw_body"], july);
  EXPECT_EQ(reqs[2]["raw_body"], july);

  const std::vector<std::tuple<std::string, std::string, std::string>> bad = {
      {"2025-02-30", "09:00", "input is out of range"},
      {"2025-01", "09:00", "premature end of input"},
      {"2025-01-15", "09:00:00", "trailing input"},
      {"2025-01-15", "9a:00", "input contains invalid characters"}};
  for (const auto& [date, start, text] : bad) {
    Answer a = call("create_availability_event", {{"summary", "Open"}, {"startTime", start}, {"endTime", "10:00"},
                                                  {"date", date}, {"isRecurring", false}, {"recurrenceDays", json::array()}});
    EXPECT_EQ(a.error, text) << date << " " << start;
  }
  // The count is unchanged by the four bad inputs, so the date and the clock are read completely
  // before a request is made.
  EXPECT_EQ(calendar_requests().size(), 3u);

  // The calendar refuses an end before the start.
  Answer refused = call("create_availability_event", {{"summary", "Open"}, {"startTime", "10:00"}, {"endTime", "09:00"},
                                                      {"date", "2025-01-15"}, {"isRecurring", false}, {"recurrenceDays", json::array()}});
  EXPECT_EQ(refused.error, "Failed to create event: Google refused the request: The specified time range is empty.\n");
  // Here the count does go up: an end before the start is not caught ahead of sending, and the
  // text the user sees is the calendar's own, behind the command's prefix.
  EXPECT_EQ(calendar_requests().size(), 4u);

  // A series picked for Thursdays from a Tuesday starts on the Thursday: Google would make the
  // start itself a slot too.
  events(json::array());
  ASSERT_TRUE(call("create_availability_event", {{"summary", "Open"}, {"startTime", "09:00"}, {"endTime", "10:00"},
                                                 {"date", "2025-01-14"}, {"isRecurring", true}, {"recurrenceDays", {4}}}).ok);
  // January 14, 2025 is a Tuesday and 4 is Thursday, so start and end both move to January 16 and
  // keep their clock times.
  EXPECT_EQ(calendar_requests().back()["raw_body"],
            R"({"summary":"Open","start":{"dateTime":"2025-01-16T15:00:00Z","timeZone":"America/Chicago"},)"
            R"("end":{"dateTime":"2025-01-16T16:00:00Z","timeZone":"America/Chicago"},)"
            R"("recurrence":["RRULE:FREQ=WEEKLY;BYDAY=TH"]})");
  // The list was emptied before this series was created, as the weekly slots made earlier in the
  // test would otherwise appear here too. From January 12 to 25 the Thursdays are the 16th and the
  // 23rd; an entry on the 14th would mean that the start had not moved.
  Answer listed = call("fetch_calendar_json", {{"start", "2025-01-12"}, {"end", "2025-01-25"}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::vector<std::string> dates;
  for (const auto& r : json::parse(listed.value.get<std::string>())) dates.push_back(r["date"]);
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-01-16", "2025-01-23"}));
}

// Clock times from 2:00 to 2:59 do not exist on the spring day. chicago_to_unix would quietly turn
// them into the moment of the change, so the command has to refuse them itself, or a slot would be
// made at a time nobody entered.
TEST_F(CalendarOps, AvailabilitySlotInTheSkippedSpringHourIsRefused) {
  events(json::array());
  const std::string skipped_230 = "2:30 AM does not exist on March 8, 2026: clocks move forward from 2:00 to 3:00 AM.";
  // The gap includes 2:00 and ends before 3:00. The third case has a valid start and a missing
  // end, so both times are checked, and the text names the one that is missing. The last case uses
  // another year, whose change falls on another date.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"2026-03-08", "02:30", "03:30", skipped_230},
      {"2026-03-08", "02:00", "03:00", "2:00 AM does not exist on March 8, 2026: clocks move forward from 2:00 to 3:00 AM."},
      {"2026-03-08", "01:00", "02:30", skipped_230},
      {"2026-03-08", "02:59", "02:59", "2:59 AM does not exist on March 8, 2026: clocks move forward from 2:00 to 3:00 AM."},
      {"2025-03-09", "02:15", "04:00", "2:15 AM does not exist on March 9, 2025: clocks move forward from 2:00 to 3:00 AM."},
  };
  for (const auto& [date, start, end, text] : cases) {
    // Both dates are Sundays and the series is for Sundays (0), so the start stays on the day of
    // the change and is not moved to a later one.
    Answer a = call("create_availability_event", {{"summary", "Open"}, {"startTime", start}, {"endTime", end}, {"date", date},
                                                  {"isRecurring", true}, {"recurrenceDays", {0}}});
    EXPECT_FALSE(a.ok) << date << " " << start;
    EXPECT_EQ(a.error, text) << date << " " << start << "-" << end;
  }
  EXPECT_EQ(calendar_requests().size(), 0u);

  // Either side of the gap is sent as it is; 1:30 on the autumn day is its first, daylight-time instant.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> sent = {
      {"2026-03-08", "01:59", "03:00", "2026-03-08T07:59:00Z", "2026-03-08T08:00:00Z"},
      {"2025-11-02", "01:30", "02:00", "2025-11-02T06:30:00Z", "2025-11-02T08:00:00Z"},
  };
  for (const auto& [date, start, end, utc_start, utc_end] : sent) {
    Answer a = call("create_availability_event", {{"summary", "Open"}, {"startTime", start}, {"endTime", end}, {"date", date},
                                                  {"isRecurring", false}, {"recurrenceDays", json::array()}});
    ASSERT_TRUE(a.ok) << a.error;
    const json body = json::parse(calendar_requests().back()["raw_body"].get<std::string>());
    EXPECT_EQ(body["start"]["dateTime"], utc_start);
    EXPECT_EQ(body["end"]["dateTime"], utc_end);
  }
  EXPECT_EQ(calendar_requests().size(), 2u);
}

// The steps build on each other: the slot gets its notes early and is refused for them near the
// end, and the series loses one occurrence before the rest is deleted. Moving a step changes what
// the later ones should find.
TEST_F(CalendarOps, RetitleDescriptionAndDelete) {
  events({timed("slot", "Open", "2025-01-15T15:00:00Z", "2025-01-15T16:00:00Z", {{"colorId", "5"}}),
          timed("later", "Open", "2025-02-05T15:00:00Z", "2025-02-05T16:00:00Z"),
          timed("series1", "Open", "2025-01-06T15:00:00Z", "2025-01-06T16:00:00Z",
                {{"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=MO"}}})});
  // Lists two weeks that hold the slot of January 15 and the series' Mondays, the 13th and 20th,
  // but not "later" in February. It sends a request of its own, so `before` has to be taken after
  // it and not ahead of it.
  auto week_ids = [this] {
    std::vector<std::string> ids;
    Answer a = call("fetch_calendar_json", {{"start", "2025-01-12"}, {"end", "2025-01-25"}});
    // An ASSERT returns without a value and cannot be used in a lambda that returns the ids. The
    // check is an EXPECT, and the "[]" below keeps a failed answer from being read as JSON.
    EXPECT_TRUE(a.ok) << a.error;
    for (const auto& r : json::parse(a.ok ? a.value.get<std::string>() : "[]")) ids.push_back(r["id"]);
    return ids;
  };
  std::vector<std::string> log;
  Answer t = logged("toggle_availability", {{"eventId", "slot"}, {"newStatus", "Unavailable"}}, log);
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(log.front(), "🔄 [Lumenfold] Toggling event slot to Unavailable");
  Answer d = logged("update_event_description", {{"eventId", "slot"}, {"newDescription", "<b>PHOTOG ONLY</b><br>é"}}, log);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(log.front(), "📝 [Lumenfold] Updating description for event slot");
  // A slot change reads the event first and is sent on the version read; a booking's notes are not.
  auto reqs = calendar_requests();
  // Two requests belong to the toggle and one to the description. The if_match on the toggle's
  // PATCH ties it to the version that was checked, so a slot booked between the read and the write
  // is not renamed; the description is written without a read.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(reqs[1]["method"], "PATCH");
  EXPECT_EQ(reqs[1]["path"], kEvents + "/slot");
  // A PATCH carries only the member that changes. The colour given to this event, or its times,
  // must not appear in the body.
  EXPECT_EQ(reqs[1]["raw_body"], R"({"summary":"Unavailable"})");
  EXPECT_TRUE(reqs[1].contains("if_match"));
  EXPECT_EQ(reqs[2]["raw_body"], R"({"description":"<b>PHOTOG ONLY</b><br>é"})");
  EXPECT_FALSE(reqs[2].contains("if_match"));
  EXPECT_EQ(call("toggle_availability", {{"eventId", "gone"}, {"newStatus", "Open"}}).error, "Failed to update event: Google refused the request: Not Found\n");
  EXPECT_EQ(call("update_event_description", {{"eventId", "gone"}, {"newDescription", ""}}).error,
            "Failed to update event description: Google refused the request: Not Found\n");

  // Only the occurrence, read as a slot first; and the series flag's three spellings.
  EXPECT_EQ(week_ids(), (std::vector<std::string>{"series1_20250113T150000Z", "slot", "series1_20250120T150000Z"}));
  size_t before = calendar_requests().size();
  // The id of one occurrence is sent without the series flag, which the log shows as None. The two
  // requests are the read that checks the slot and the delete of that occurrence alone; the other
  // Monday is still listed afterwards.
  ASSERT_TRUE(logged("delete_event", {{"eventId", "series1_20250120T150000Z"}}, log).ok);
  EXPECT_EQ(log.front(), "🗑️ [Lumenfold] Deleting event: series1_20250120T150000Z (Series: None)");
  reqs = calendar_requests();
  ASSERT_EQ(reqs.size(), before + 2);
  EXPECT_EQ(reqs[before + 1]["method"], "DELETE");
  EXPECT_EQ(reqs[before + 1]["path"], kEvents + "/series1_20250120T150000Z");
  EXPECT_EQ(week_ids(), (std::vector<std::string>{"series1_20250113T150000Z", "slot"}));

  // The whole series through an instance: read the instance and its master, delete the master.
  before = calendar_requests().size();
  Answer series = logged("delete_event", {{"eventId", "series1_20250113T150000Z"}, {"deleteSeries", true}}, log);
  ASSERT_TRUE(series.ok) << series.error;
  EXPECT_EQ(log.front(), "🗑️ [Lumenfold] Deleting event: series1_20250113T150000Z (Series: Some(true))");
  reqs = calendar_requests();
  // Three requests: the instance, which names its series, then the master, then the delete. Only
  // the master's id is in the delete, and that takes away the remaining occurrences as well.
  ASSERT_EQ(reqs.size(), before + 3);
  EXPECT_EQ(reqs[before]["method"], "GET");
  EXPECT_EQ(reqs[before]["path"], kEvents + "/series1_20250113T150000Z");
  EXPECT_EQ(reqs[before + 1]["path"], kEvents + "/series1");
  EXPECT_EQ(reqs[before + 2]["method"], "DELETE");
  EXPECT_EQ(reqs[before + 2]["path"], kEvents + "/series1");
  EXPECT_EQ(reqs[before + 2]["raw_query"], "");
  EXPECT_EQ(week_ids(), (std::vector<std::string>{"slot"}));
  // Notes made it a booking: not deleted as a slot.
  before = calendar_requests().size();
  // The notes come from the description command earlier in this test. The title is "Unavailable"
  // and would pass as a slot, but an event with a location, notes or guests is refused after the
  // one read, so no delete is sent and the event is still listed.
  EXPECT_EQ(call("delete_event", {{"eventId", "slot"}, {"deleteSeries", true}}).error,
            "This event holds a booking (a location, notes or guests), so it is not changed as an Open or Unavailable slot.");
  EXPECT_EQ(calendar_requests().size(), before + 1);
  EXPECT_EQ(week_ids(), (std::vector<std::string>{"slot"}));
  // A one-off event with the series flag is deleted itself.
  ASSERT_TRUE(call("delete_event", {{"eventId", "later"}, {"deleteSeries", true}}).ok);
  // This event names no series, so there is no master to look for and its own id is deleted.
  EXPECT_EQ(calendar_requests().back()["path"], kEvents + "/later");

  before = calendar_requests().size();
  Answer missing = logged("delete_event", {{"eventId", "nope"}, {"deleteSeries", true}}, log);
  // With the series flag a failed read has its own text, since without the event the master is
  // unknown. With the flag false the same missing id answers "Failed to delete event" instead.
  EXPECT_EQ(missing.error, "Could not fetch event to determine series master: Google refused the request: Not Found\n");
  EXPECT_EQ(calendar_requests().size(), before + 1);  // no delete
  Answer plain = logged("delete_event", {{"eventId", "nope"}, {"deleteSeries", false}}, log);
  EXPECT_EQ(log.front(), "🗑️ [Lumenfold] Deleting event: nope (Series: Some(false))");
  EXPECT_EQ(plain.error, "Failed to delete event: Google refused the request: Not Found\n");
  // A dot-segment id stays one segment instead of climbing to the calendar.
  EXPECT_FALSE(call("delete_event", {{"eventId", ".."}, {"deleteSeries", nullptr}}).ok);
  // The dots are sent percent-encoded. The request still fails, but as an unknown event below the
  // collection.
  EXPECT_EQ(calendar_requests().back()["path"], kEvents + "/%2E%2E");
}

TEST_F(CalendarOps, SwapMovesTheShootAndRestoresItWhenTheSlotCannotBeReset) {
  // The shoot is 9:00 to 11:00 on January 15, or 15:00Z to 17:00Z. Its notes and location must
  // travel with it and must not be left behind on the slot that takes its old time.
  const json work = timed("work", "Smith - 1 Main St", "2025-01-15T09:00:00-06:00", "2025-01-15T11:00:00-06:00",
                          {{"description", "PHOTOG ONLY"}, {"location", "1 Main St"}});
  // Each member here looks filled but holds no booking: a break and a non-breaking space as notes,
  // a blank location, and the calendar's owner as the only guest. The slot must count as empty, or
  // the swaps below would be refused.
  const json slot = timed("slot", "Unavailable", "2025-01-16T13:00:00-06:00", "2025-01-16T15:00:00-06:00",
                          {{"description", "<br>&nbsp;"}, {"location", " "}, {"attendees", {{{"email", "me@x"}, {"self", true}}}}});
  const json booked = timed("booked", "Jones - 2 Oak", "2025-01-17T09:00:00-06:00", "2025-01-17T10:00:00-06:00");
  const json house = timed("house", "Open House Photos - Maria Gomez", "2025-01-18T09:00:00-06:00",
                           "2025-01-18T10:00:00-06:00");
  events({work, slot, booked, house});

  std::vector<std::string> log;
  Answer refused = logged("swap_events", {{"workEventId", "work"}, {"targetEventId", "booked"}}, log);
  EXPECT_EQ(refused.error, "Target slot is not marked as Open or Unavailable. Cannot overwrite existing work.");
  EXPECT_EQ(log.front(), "🔀 [Lumenfold] Swapping Work(work) into Target(booked)");
  // An open house is a shoot: never overwritten either.
  EXPECT_EQ(call("swap_events", {{"workEventId", "work"}, {"targetEventId", "house"}}).error,
            "Target slot is not marked as Open or Unavailable. Cannot overwrite existing work.");
  // Neither refused swap has written anything: the target is judged before the shoot is moved.
  for (const auto& r : calendar_requests()) EXPECT_EQ(r["method"], "GET");

  // The closing brace is left off on purpose. The restore of the shoot is this text plus "}",
  // while the reset of the slot goes on with a title and cleared texts after the same times.
  const std::string work_times = R"({"start":{"dateTime":"2025-01-15T15:00:00Z","timeZone":"America/Chicago"},)"
                                 R"("end":{"dateTime":"2025-01-15T17:00:00Z","timeZone":"America/Chicago"})";
  const std::string slot_times = R"({"start":{"dateTime":"2025-01-16T19:00:00Z","timeZone":"America/Chicago"},)"
                                 R"("end":{"dateTime":"2025-01-16T21:00:00Z","timeZone":"America/Chicago"}})";

  // The slot cannot be reset: the shoot goes back to where it was.
  google_.configure({{"fail", {{{"method", "PATCH"}, {"path", "/events/slot"}, {"status", 409}, {"body", "boom"}}}}});
  size_t before = calendar_requests().size();
  Answer broken = call("swap_events", {{"workEventId", "work"}, {"targetEventId", "slot"}});
  EXPECT_EQ(broken.error,
            "Failed to reset old slot: Http status indicates failure: Response { status: 409, body: \"boom\" }. "
            "The work event was moved back to its original time.");
  auto reqs = calendar_requests();
  // Five requests: two ahead of the writes, then the shoot moves to the slot's time, the slot's
  // reset is refused, and the shoot is sent back to its original time. Without the last one the
  // shoot would stay on top of the slot.
  ASSERT_EQ(reqs.size(), before + 5);
  EXPECT_EQ(reqs[before + 2]["path"], kEvents + "/work");
  EXPECT_EQ(reqs[before + 2]["raw_body"], slot_times);
  EXPECT_EQ(reqs[before + 3]["path"], kEvents + "/slot");
  EXPECT_EQ(reqs[before + 4]["method"], "PATCH");
  EXPECT_EQ(reqs[before + 4]["path"], kEvents + "/work");
  EXPECT_EQ(reqs[before + 4]["raw_body"], work_times + "}");

  // Step one refused: nothing has moved.
  google_.configure({{"fail", {{{"method", "PATCH"}, {"path", "/events/work"}, {"status", 400}, {"body", "down"}}}}});
  Answer first = call("swap_events", {{"workEventId", "work"}, {"targetEventId", "slot"}});
  // The first write failed, so there is nothing to put back and the text says nothing of a
  // restore. The refusal's body is plain text with no message to quote, so the status and the body
  // are shown as they are.
  EXPECT_EQ(first.error, "Failed to move work event: Http status indicates failure: Response { status: 400, body: \"down\" }\n");

  // The restore refused too: both failures are named.
  google_.configure({{"fail", {{{"method", "PATCH"}, {"path", "/events/slot"}, {"status", 409}, {"body", "boom"}},
                               {{"method", "PATCH"}, {"path", "/events/work"}, {"skip", 1}, {"status", 400}, {"body", "down"}}}}});
  Answer both = call("swap_events", {{"workEventId", "work"}, {"targetEventId", "slot"}});
  // Both causes are given, and the last sentence tells the user what state the calendar is in now:
  // shoot and slot share one time and have to be separated by hand.
  EXPECT_EQ(both.error,
            "Failed to reset old slot: Http status indicates failure: Response { status: 409, body: \"boom\" }. "
            "Moving the work event back to its original time also failed: Http status indicates failure: "
            "Response { status: 400, body: \"down\" }. It now shares the slot's time.");

  // Put the shoot back by hand and swap for real.
  events({work, slot, booked});
  before = calendar_requests().size();
  Answer ok = call("swap_events", {{"workEventId", "work"}, {"targetEventId", "slot"}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, nullptr);
  reqs = calendar_requests();
  ASSERT_EQ(reqs.size(), before + 4);
  // The slot takes the shoot's old times and becomes "Open" even though it was "Unavailable"
  // before. Notes and location are sent as empty texts, because a member left out of a PATCH would
  // keep its old value.
  EXPECT_EQ(reqs[before + 3]["raw_body"], work_times + R"(,"summary":"Open","description":"","location":""})");
  Answer listed = call("fetch_calendar_json", {{"start", "2025-01-15"}, {"end", "2025-01-16"}});
  const json recs = json::parse(listed.value.get<std::string>());
  // The two have changed places: the slot is now at 9:00am on the 15th, and the shoot is at 1:00pm
  // on the 16th with its title and location intact.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["summary"], "Open");
  EXPECT_EQ(recs[0]["time"], "9:00am");
  EXPECT_EQ(recs[0]["description"], "");
  EXPECT_EQ(recs[1]["summary"], "Smith - 1 Main St");
  EXPECT_EQ(recs[1]["time"], "1:00pm");
  EXPECT_EQ(recs[1]["location"], "1 Main St");
}

TEST_F(CalendarOps, SearchAnswersTheFiftyLatestMatchesLatestFirst) {
  json list = json::array();
  // Twenty-eight days are used of each month, so every date is valid, and the events rise in time
  // with i: m0 is on January 1 and m119 on May 8. The number in the id can therefore be read as
  // the position in time.
  for (int i = 0; i < 120; ++i) {
    char day[32];
    std::snprintf(day, sizeof day, "2024-%02d-%02dT15:00:00Z", 1 + i / 28, 1 + i % 28);
    list.push_back(timed("m" + std::to_string(i), "Smith shoot " + std::to_string(i), day, day));
  }
  // Two later events that must not be answered: "Jones" does not match, and the all-day one
  // matches but has no start time. As the latest match of all it would stand first if it were let
  // through.
  list.push_back(timed("other", "Jones", "2025-06-01T15:00:00Z", "2025-06-01T16:00:00Z"));
  list.push_back({{"id", "allday"}, {"summary", "Smith all day"}, {"start", {{"date", "2025-06-02"}}}});
  events(list);
  // The 120 timed matches alone fill more than two pages of 50. Google answers in rising order of
  // start, so the latest matches are on the last page and the search has to read all three before
  // it can choose.
  google_.configure({{"page_cap", 50}});  // the API may answer fewer than asked per page

  std::vector<std::string> log;
  Answer a = logged("search_calendar_events", {{"query", " smith "}}, log);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(a.value.is_array());
  ASSERT_EQ(a.value.size(), 50u);
  // Latest first, and no more than fifty: from m119 down to m70. Taking the first fifty matches
  // would give m0 to m49 instead.
  EXPECT_EQ(a.value[0]["id"], "m119");
  EXPECT_EQ(a.value[49]["id"], "m70");
  EXPECT_EQ(a.value[0]["summary"], "Smith shoot 119");
  const std::vector<std::string> want = {"🔍 [Lumenfold] Searching calendar for:  smith ",
                                         "✅ [Lumenfold] Search returned 50 results"};
  // The query is logged as typed, with its spaces, which explains the double space after the
  // colon. Unlike the listing, the search writes no line for the following pages.
  EXPECT_EQ(log, want);
  auto reqs = calendar_requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The spaces are not trimmed and are sent as %20. The search asks for 2500 events a page, where
  // the listing leaves the size to Google, and it sends no time limits, so past and future are
  // both searched.
  EXPECT_EQ(reqs[0]["raw_query"], "q=%20smith%20&maxResults=2500&singleEvents=true&orderBy=startTime");
  EXPECT_NE(query_value(reqs[1], "pageToken"), "<absent>");
  EXPECT_NE(query_value(reqs[2], "pageToken"), query_value(reqs[1], "pageToken"));

  Answer none = logged("search_calendar_events", {{"query", "nobody"}}, log);
  // No match is a successful answer with an empty array and not an error.
  EXPECT_EQ(none.value, json::array());
  EXPECT_EQ(log.back(), "✅ [Lumenfold] Search returned 0 results");

  google_.configure({{"fail", {{{"method", "GET"}, {"status", 403}, {"body", {{"error", {{"code", 403}}}}}}}}});
  Answer failed = logged("search_calendar_events", {{"query", "smith"}}, log);
  // This error object has no message, so the answer falls back to the general wording and the
  // body's JSON. In the log line below the same text is quoted once more, and its quotation marks
  // are escaped.
  EXPECT_EQ(failed.error, "Google API Search Error: Bad Request: {\"error\":{\"code\":403}}\n");
  EXPECT_EQ(log.back(), "❌ [Lumenfold] Search Failed: \"Bad Request: {\\\"error\\\":{\\\"code\\\":403}}\\n\"");
}

// The listing's text is written straight from the records. This holds it against the same records
// built as JSON values and then written out, so a change to the escaping or the members of one
// form without the other is noticed.
TEST(CalendarRecords, RecordTextIsTheJsonOfTheRecords) {
  // The first event has what an escaper must handle: quotes, a backslash, control characters, and
  // letters outside ASCII. The second leaves out most members and has an empty rule list, and the
  // third is an all-day event.
  const Json events = Json::parse(R"([
    {"id":"a","summary":"Qu\"ote\\ \u0001 tab\t é 😀","description":"Services: drone\n\r\b\f%","location":"x",
     "start":{"dateTime":"2025-07-14T05:30:00Z"},"end":{"dateTime":"2025-07-14T06:00:00Z"},"recurringEventId":"s"},
    {"start":{"dateTime":"2025-01-01T00:00:00-06:00"},"recurrence":[]},
    {"id":"day","start":{"date":"2025-01-02"}}])");
  Json array = Json::array();
  std::vector<calendar::CalendarEvent> records;
  for (const auto& e : events) {
    auto r = calendar::event_record(e);
    ASSERT_TRUE(r) << r.error();
    // event_record has three outcomes: an error, an empty result for an event that is no record,
    // and a record. The all-day event is the empty one, which is why two records are expected from
    // three events.
    if (!*r) continue;
    // The JSON form has to be made first, because the next line moves the record away.
    array.push_back(calendar::record_json(**r));
    records.push_back(std::move(**r));
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(calendar::records_text(records), json_text_lossy(array));
  // An empty rule list stays an empty list and does not become null, which stands for an event
  // without any. A missing id becomes an empty text.
  EXPECT_EQ(array[1]["recurrence"], Json::array());
  EXPECT_EQ(array[1]["id"], "");
  EXPECT_EQ(calendar::records_text({}), "[]");
  // A start that is not RFC 3339 cannot be shown: the answer is refused, not half-read.
  EXPECT_FALSE(calendar::event_record(Json::parse(R"({"start":{"dateTime":"tomorrow"}})")));
}

// The page reader keeps only the members that records use and passes over the rest. It must still
// accept, refuse and report exactly what a full parse would, so a full parse of the same text is
// the measure throughout.
TEST(CalendarRecords, EventPageReaderKeepsWhatRecordsReadAndFailsLikeAFullParse) {
  // Members the records never read, nested or odd; members they read, in every odd type.
  const std::string page = R"({"kind":"calendar#events","etag":"\"e\"","items":[
    {"kind":"calendar#event","id":"a","creator":{"email":"x","self":true},"attendees":[{"email":"y"},[1,{"z":null}]],
     "summary":"S","description":"Services: drone %","location":"L","sequence":3,"reminders":{"overrides":[]},
     "start":{"dateTime":"2025-07-14T05:30:00Z","timeZone":"America/Chicago"},"end":{"dateTime":"2025-07-14T06:00:00Z"},
     "recurringEventId":"s","recurrence":["RRULE:FREQ=DAILY",7,null]},
    {"id":7,"summary":null,"start":{"dateTime":"2025-01-01T00:00:00-06:00"},"end":"soon","recurringEventId":1.5},
    {"id":"dup","id":"dup2","start":{"date":"2025-01-02"},"extendedProperties":{"private":{"nextPageToken":"no"}}},
    {"start":"2025-01-03"}],
    "nextPageToken":"t\u00e9","updated":"2025-01-03T11:00:00.000Z","items2":[{"id":"q"}]})";
  const Json full = Json::parse(page);
  const Json read = calendar::read_event_page(page);
  // Only "items" and "nextPageToken" are left of the top level. The page also holds a
  // nextPageToken nested inside an item and a list named "items2"; taking either for the real one
  // would break the paging or add events.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read["nextPageToken"], full["nextPageToken"]);
  ASSERT_EQ(read["items"].size(), full["items"].size());
  for (size_t i = 0; i < full["items"].size(); ++i) {
    const Json& f = full["items"][i];
    const Json& r = read["items"][i];
    // The marker separates a missing member from one that is null, such as the second item's
    // summary. Values of the wrong type must come through unchanged, because event_record decides
    // what to make of them.
    for (const char* key : {"id", "summary", "description", "location", "start", "end", "recurringEventId", "recurrence", "attendees"})
      EXPECT_EQ(r.contains(key) ? r[key] : Json("<absent>"), f.contains(key) ? f[key] : Json("<absent>")) << i << key;
    EXPECT_FALSE(r.contains("kind") || r.contains("creator") || r.contains("extendedProperties"));
    auto a = calendar::event_record(f);
    auto b = calendar::event_record(r);
    ASSERT_TRUE(a && b) << i;
    EXPECT_EQ(a->has_value(), b->has_value()) << i;
    if (*a && *b) {
      EXPECT_EQ(calendar::record_json(**a), calendar::record_json(**b)) << i;
    }
  }
  // When a name occurs twice, the last value wins, as in a full parse.
  EXPECT_EQ(read["items"][2]["id"], "dup2");
  // A page that is not an object has no items to pick from and is answered whole; the "items"
  // inside the array's second element is not treated as a page's.
  EXPECT_EQ(calendar::read_event_page("[1,{\"items\":2}]"), Json::parse("[1,{\"items\":2}]"));
  EXPECT_EQ(calendar::read_event_page("null"), nullptr);
  // Text a full parse accepts though a strict one may not: read all the same.
  for (const std::string odd : {"\xEF\xBB\xBF{\"items\":[{\"id\":\"b\"}],\"nextPageToken\":\"n\"}",
                                R"({"items":[{"id":"c","summary":123456789012345678901234567890,"recurrence":[-9223372036854775809]}]})",
                                R"({"items":[{"id":"d","start":{"dateTime":"x","dateTime":"2025-01-01T00:00:00Z","a":-0}}]})"}) {
    // A byte order mark, integers beyond 64 bits, a repeated inner name and a negative zero. The
    // reader has to give the same values as the full parse here, not merely accept the text.
    const Json want = Json::parse(odd);
    const Json got = calendar::read_event_page(odd);
    EXPECT_EQ(got["items"], want["items"]) << odd;
    EXPECT_EQ(got.value("nextPageToken", Json()), want.value("nextPageToken", Json())) << odd;
  }

  // Malformed pages, also inside members that are passed over: the text of a full parse.
  for (const std::string bad : {"", "{", R"({"items":[{"id":"a",}]})", R"({"etag":"\u12"})",
                                R"({"creator":{"email":"x"})", R"({"items":[]} x)", "[1,2", R"({"a":tru})",
                                "{\"description\":\"\x01\"}"}) {
    // Both texts start with the same marker, so a sample that turned out to be well formed would
    // compare equal. The check that `want` has changed rules that out.
    std::string want = "<no error>", got = "<no error>";
    try {
      (void)Json::parse(bad);
    } catch (const std::exception& e) {
      want = e.what();
    }
    try {
      calendar::read_event_page(bad);
    } catch (const Json::parse_error& e) {
      // Only a parse error is caught here. Another kind of exception from the reader would leave
      // the test and fail it, even if its text were the same.
      got = e.what();
    }
    EXPECT_NE(want, "<no error>") << bad;
    EXPECT_EQ(got, want) << bad;
  }
}

// The fault is a cut-off escape in the second page's etag, a member the records never use. The
// listing must still fail as a whole and not answer the first page's event.
TEST_F(CalendarOps, AMalformedPageAnswersTheParsersText) {
  const std::string second = R"({"items":[{"id":"b","etag":"\u12"}]})";
  std::string why;
  try {
    (void)Json::parse(second);
  } catch (const std::exception& e) {
    // The expected text is taken from the parser itself, so the test does not depend on the
    // wording or the position it reports.
    why = e.what();
  }
  ASSERT_FALSE(why.empty());
  const std::string first = timed("a", "A", "2025-01-02T10:00:00Z", "2025-01-02T11:00:00Z").dump();
  // The pages are given as raw text under the token that asks for them, with an empty token for
  // the first. Raw text is needed because a JSON value could not hold the broken escape.
  google_.configure({{"pages", {{"", R"({"items":[)" + first + R"(],"nextPageToken":"p2"})"}, {"p2", second}}}});
  Answer a = call("fetch_calendar_json", {{"start", "2025-01-02"}, {"end", "2025-01-02"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Google API Error: Failed to read Google's answer: " + why + "\n");
  // Both pages were asked for once: an answer that cannot be read is not requested again.
  EXPECT_EQ(calendar_requests().size(), 2u);
}
