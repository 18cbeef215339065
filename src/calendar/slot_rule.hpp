// What makes an event an availability slot, which the slot changes may act on, and what makes
// it a booking, which they never touch. The page applies the same rules to the same cases.
#pragma once
#include <string>
#include <string_view>

#include "common/json_util.hpp"

namespace lf::calendar {

// The title compared as the slot rule compares it: NFKC, case folded, Unicode white space
// trimmed at both ends; bytes that are not UTF-8 read as U+FFFD. A text holding NUL is kept as it is.
std::string folded_title(std::string_view title);

// A slot's title: after folding, "open" or "unavailable" alone, or followed by a qualifier (any
// character that is not a letter, mark or digit, and what follows it). "Open House ..." (open,
// then the word house or houses) is a shoot, as are "Openshaw", "Reopened" and "Grand Opening".
bool is_availability_title(std::string_view summary);

// A description holds text when something other than white space is left once its HTML tags
// are taken out (a no-break space entity counts as white space).
bool description_has_text(std::string_view description);

// A booking: a location, a description with text, or attendees other than the photographer
// (the attendee marked `self`), whatever the title.
bool carries_booking(const Json& event);

// An ordinary event without booking data whose title is a slot's: the only kind of event a
// slot change (retitle, re-time, delete as a slot) may be sent for.
bool is_slot_event(const Json& event);

}  // namespace lf::calendar
