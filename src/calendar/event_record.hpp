// The `CalendarEvent` record the screens read, made from one Calendar v3 event resource, with
// its service tags.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "calendar/slot_rule.hpp"

namespace lf::calendar {

// The tags in the order the rule appends them; the screens match these texts.
inline constexpr std::string_view kServiceTags[] = {"Aerials", "Video",       "Floor Plan", "Matterport",
                                                     "Zillow",  "Measurement", "Twilight",   "SDRush"};

// Upper case for the keyword tests: ASCII letters, and the characters whose Unicode upper case
// spells Latin capitals (ß -> SS, the fi/fl ligatures, dotless i, long s, ...). Every other
// character stays as written; none of them can take part in an ASCII keyword.
std::string upper_for_match(std::string_view s);

// From the first "Services:" (exact case) up to the first "%" after it, or the end; upper-cased.
std::string services_text(std::string_view description);

std::vector<std::string> service_tags(std::string_view description, std::string_view summary);


struct CalendarEvent {
  std::string id, summary, date, time, end_time, location;
  std::vector<std::string> tags;
  std::string description;
  std::optional<std::vector<std::string>> recurrence;
  std::optional<std::string> recurring_event_id;
  int64_t start_timestamp = 0;
  // The attendees other than the photographer, and whether the photographer declined.
  int64_t guests = 0;
  bool declined = false;
};

// Whether the event is an ordinary one (`eventType` "default" or absent). Out of office, focus
// time and working location entries are Google's own kinds: neither shoots nor slots.
bool is_default_event(const Json& event);

// One record, or nothing for an event whose start has no date-time or that is not an ordinary
// event. An event time that is not RFC 3339 is an error: the answer cannot be read.
Result<std::optional<CalendarEvent>> event_record(const Json& event);

// The record's JSON object, keys in the record's order.
Json record_json(const CalendarEvent& r);
// The records as compact JSON text, the same text record_json and json_text_lossy would give.
std::string records_text(const std::vector<CalendarEvent>& records);

// One page of an event listing, read like Json::parse reads it (a malformed page, or one nested
// deeper than kMaxJsonDepth, throws the same parse_error) but keeping only `nextPageToken` and,
// of each item, the members `event_record` reads; every other member is passed over unbuilt.
Json read_event_page(const std::string& text);

// A JSON string member, or "" when absent or not a string.
std::string text_member(const Json& obj, std::string_view key);

}  // namespace lf::calendar
