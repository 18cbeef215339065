// The slot rule and its write interlock: the titles of the table the page reads too, titles
// built from its parts, and every slot change of the core against the Google stand-in over
// events with and without booking data.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "calendar/calendar_core.hpp"
#include "calendar/event_record.hpp"
#include "calendar/slot_rule.hpp"

using namespace lf;
using namespace lf::test;
using nlohmann::json;

namespace slot_cases {

json table() {
  std::ifstream in(std::string(LF_SOURCE_DIR) + "/tests/calendar/slot_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

struct Title {
  std::string text, kind;
};

// Every title the table's parts make, with the kind it was built to have: a slot word, then a
// character that ends the word, then any tail is that slot; a slot word carried on by a letter,
// mark or digit, and any other head, is a shoot.
std::vector<Title> generated(const json& t) {
  const json& g = t["generated"];
  std::vector<Title> out;
  for (const auto& head : g["slotHeads"])
    for (const auto& tail : g["tails"]) {
      for (const auto& brk : g["breaks"])
        out.push_back({head[0].get<std::string>() + brk.get<std::string>() + tail.get<std::string>(), head[1]});
      for (const auto& join : g["joins"])
        out.push_back({head[0].get<std::string>() + join.get<std::string>() + tail.get<std::string>(), "WORK"});
    }
  for (const auto& head : g["otherHeads"])
    for (const auto& brk : g["breaks"])
      for (const auto& tail : g["tails"])
        out.push_back({head.get<std::string>() + brk.get<std::string>() + tail.get<std::string>(), "WORK"});
  return out;
}

std::vector<Title> all_titles(const json& t) {
  std::vector<Title> out;
  for (const auto& row : t["titles"]) out.push_back({row[0], row[1]});
  for (auto& g : generated(t)) out.push_back(std::move(g));
  return out;
}

json event(const std::string& id, const std::string& summary, int n, const json& fields) {
  const int day = 1 + n / 10, hour = 8 + n % 10;
  auto at = [&](int h) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-03-%02dT%02d:00:00-06:00", day, h);
    return std::string(buf);
  };
  json e = {{"kind", "calendar#event"}, {"id", id}, {"status", "confirmed"}, {"summary", summary},
            {"start", {{"dateTime", at(hour)}, {"timeZone", "America/Chicago"}}},
            {"end", {{"dateTime", at(hour + 1)}, {"timeZone", "America/Chicago"}}}};
  e.update(fields);
  return e;
}

}  // namespace slot_cases

TEST(SlotRule, TheSharedTableOfTitlesDescriptionsAndBookings) {
  const json t = slot_cases::table();
  for (const auto& row : t["titles"])
    EXPECT_EQ(calendar::is_availability_title(row[0].get<std::string>()), row[1] != "WORK") << row[0];
  for (const auto& row : t["descriptions"])
    EXPECT_EQ(calendar::description_has_text(row[0].get<std::string>()), row[1].get<bool>()) << row[0];
  for (const auto& b : t["bookings"]) {
    const json e = slot_cases::event("x", "Open", 0, b["fields"]);
    EXPECT_EQ(calendar::carries_booking(e), b["booked"].get<bool>()) << b["name"];
    EXPECT_EQ(calendar::is_slot_event(e), !b["booked"].get<bool>()) << b["name"];
    // Whatever the title, a booking is never a slot.
    if (!b["booked"].get<bool>()) continue;
    for (const auto& row : t["titles"]) {
      EXPECT_FALSE(calendar::is_slot_event(slot_cases::event("x", row[0], 0, b["fields"]))) << row[0];
    }
  }
  // Text that is not UTF-8 is compared as written and is never a slot's title.
  EXPECT_FALSE(calendar::is_availability_title("\xFFOpen"));
  EXPECT_TRUE(calendar::description_has_text("\xFF"));
}

TEST(SlotRule, EveryGeneratedTitleReadsAsItWasBuilt) {
  const auto titles = slot_cases::generated(slot_cases::table());
  ASSERT_GT(titles.size(), 5000u);
  for (const auto& t : titles) EXPECT_EQ(calendar::is_availability_title(t.text), t.kind != "WORK") << '"' << t.text << '"';
}

class SlotWrites : public CalendarCore {};

// Every slot change of the core, on every title with every kind of booking data: no request
// that changes or deletes an event is ever sent for a booking, and every slot is changed.
TEST_F(SlotWrites, NoSlotChangeEverSendsARequestForABookingAndEverySlotIsChanged) {
  const json t = slot_cases::table();
  const auto titles = slot_cases::all_titles(t);
  json list = json::array();
  std::set<std::string> booked, slots;
  list.push_back(slot_cases::event("work", "Smith - 1 Main St", 0, {{"location", "1 Main St"}}));
  size_t n = 0;
  for (size_t i = 0; i < titles.size(); i += titles.size() / 24) {
    for (size_t b = 0; b < t["bookings"].size(); ++b) {
      const json& booking = t["bookings"][b];
      const std::string id = "e" + std::to_string(i) + "b" + std::to_string(b);
      list.push_back(slot_cases::event(id, titles[i].text, static_cast<int>(++n), booking["fields"]));
      if (booking["booked"].get<bool>()) booked.insert(id);
      else if (titles[i].kind != "WORK") slots.insert(id);
    }
  }
  google_.configure({{"events", {{"primary", list}}}});
  for (const auto& e : list) {
    const std::string id = e["id"];
    if (id == "work") continue;
    const Answer toggled = call("toggle_availability", {{"eventId", id}, {"newStatus", "Unavailable"}});
    const Answer swapped = call("swap_events", {{"workEventId", "work"}, {"targetEventId", id}});
    const Answer deleted = call("delete_event", {{"eventId", id}, {"deleteSeries", false}});
    const bool slot = slots.count(id) > 0;
    EXPECT_EQ(toggled.ok, slot) << id << ' ' << e["summary"] << ' ' << toggled.error;
    EXPECT_EQ(swapped.ok, slot) << id << ' ' << e["summary"] << ' ' << swapped.error;
    EXPECT_EQ(deleted.ok, slot) << id << ' ' << e["summary"] << ' ' << deleted.error;
  }
  size_t changes = 0;
  for (const auto& r : google_.requests()) {
    const std::string method = r["method"], path = r["path"];
    if (method != "PATCH" && method != "DELETE") continue;
    const std::string id = path.substr(path.rfind('/') + 1);
    EXPECT_FALSE(booked.count(id)) << method << ' ' << path;
    if (id != "work") {
      EXPECT_TRUE(slots.count(id)) << method << ' ' << path;
      EXPECT_TRUE(r.contains("if_match")) << method << ' ' << path;
      ++changes;
    }
  }
  EXPECT_EQ(changes, slots.size() * 3);
}

// The slots the program creates read as slots, in the listing and for every change.
TEST_F(SlotWrites, EverySlotTheProgramCreatesIsFoundAgain) {
  google_.configure({{"events", {{"primary", json::array()}}}});
  const std::vector<std::pair<std::string, bool>> made = {{"Open", false}, {"Unavailable", false}, {"Open", true}, {"Unavailable", true}};
  for (size_t i = 0; i < made.size(); ++i) {
    const std::string hour = std::to_string(9 + i);
    ASSERT_TRUE(call("create_availability_event",
                     {{"summary", made[i].first}, {"startTime", hour + ":00"}, {"endTime", hour + ":30"}, {"date", "2025-03-03"},
                      {"isRecurring", made[i].second}, {"recurrenceDays", made[i].second ? json::array({1, 3}) : json::array()}})
                    .ok);
  }
  const Answer week = call("fetch_calendar_json", {{"start", "2025-03-03"}, {"end", "2025-03-09"}});
  ASSERT_TRUE(week.ok) << week.error;
  const json records = json::parse(week.value.get<std::string>());
  ASSERT_EQ(records.size(), 6u);
  for (const auto& r : records) {
    EXPECT_TRUE(calendar::is_availability_title(r["summary"].get<std::string>())) << r;
    EXPECT_EQ(r["location"], "");
    EXPECT_FALSE(calendar::description_has_text(r["description"].get<std::string>()));
    EXPECT_EQ(r["guests"], 0);
    const Answer a = call("toggle_availability", {{"eventId", r["id"]}, {"newStatus", "Open"}});
    EXPECT_TRUE(a.ok) << a.error;
  }
}

// A change is sent on the version read: a booking made at Google since then is refused by
// Google (412) rather than overwritten.
TEST_F(SlotWrites, AChangeCarriesTheVersionItRead) {
  google_.configure({{"events", {{"primary", {slot_cases::event("s", "Open", 1, {{"etag", "\"v1\""}})}}}}});
  ASSERT_TRUE(call("toggle_availability", {{"eventId", "s"}, {"newStatus", "Unavailable"}}).ok);
  const auto reqs = google_.requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs.back()["method"], "PATCH");
  EXPECT_EQ(reqs.back()["if_match"], "\"v1\"");
}

// A self attendee's answer and the other attendees reach the record.
TEST(SlotRule, TheRecordCountsTheGuestsAndTellsADeclinedBooking) {
  const json e = slot_cases::event("d", "Smith - 1 Main St", 1,
                                   {{"attendees", {{{"email", "me@x"}, {"self", true}, {"responseStatus", "declined"}},
                                                   {{"email", "client@x"}, {"responseStatus", "accepted"}},
                                                   {{"email", "agent@x"}}}}});
  auto r = calendar::event_record(e);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->guests, 2);
  EXPECT_TRUE((*r)->declined);
  const Json rec = calendar::record_json(**r);
  EXPECT_EQ(rec["guests"], 2);
  EXPECT_EQ(rec["declined"], true);
  EXPECT_EQ(calendar::records_text({**r}), "[" + rec.dump() + "]");
  auto alone = calendar::event_record(slot_cases::event("o", "Open", 1, {{"attendees", {{{"self", true}, {"responseStatus", "accepted"}}}}}));
  ASSERT_TRUE(alone && *alone);
  EXPECT_EQ((*alone)->guests, 0);
  EXPECT_FALSE((*alone)->declined);
}
