// The `CalendarEvent` record the screens read, made from one Calendar v3 event resource, with
// its service tags.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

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

// A title holding OPEN or UNAVAILABLE in any case.
bool is_availability_title(std::string_view summary);

// One record, or nothing for an event whose start has no date-time. An event time that is
// not RFC 3339 is an error: the answer cannot be read.
Result<std::optional<Json>> event_record(const Json& event);

// A JSON string member, or "" when absent or not a string.
std::string text_member(const Json& obj, std::string_view key);

}  // namespace lf::calendar
