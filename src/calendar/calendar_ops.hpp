// The calendar operations of the primary calendar: the listing, the search, availability
// slots and the edits of existing events. Each takes an authenticated client and blocks.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar_client.hpp"
#include "calendar/event_record.hpp"

namespace lf::calendar {

// A listing ends: at most this many pages and events, and (for the shown days) no longer than
// the page waits for it, so a listing the page gave up on does not run on beside the next.
inline constexpr size_t kMaxListingPages = 200;
inline constexpr size_t kMaxListedEvents = 25000;
inline constexpr std::chrono::seconds kListingTimeLimit{8};
// A change (create, retitle, describe, delete, swap) ends within this, its backoff waits included.
inline constexpr std::chrono::seconds kWriteTimeLimit{60};
// The swap's putting back of a moved shoot gets a time of its own, even when the swap's ran out.
inline constexpr std::chrono::seconds kRestoreTimeLimit{30};

// The records of the timed events of the days `start` to `end` (both included, "%Y-%m-%d"),
// every page followed, as compact JSON text.
Result<std::string> list_events_json(CalendarClient& client, const std::string& start, const std::string& end);

// The records gathered from every page, before they are encoded (the listing's mapping step).
Result<std::vector<CalendarEvent>> map_events(const std::vector<Json>& events, bool log_slots);

// Matches of the free text over the whole calendar: the 50 with the latest starts, latest first.
inline constexpr size_t kSearchAnswerSize = 50;
inline constexpr size_t kSearchMatchLimit = 2500;
// A search ends within this, its backoff waits included, as a change does.
inline constexpr std::chrono::seconds kSearchTimeLimit = kWriteTimeLimit;
Result<Json> search_events(CalendarClient& client, const std::string& query);

struct SlotRequest {
  std::string summary, start_time, end_time, date;
  bool recurring = false;
  std::vector<int32_t> days;
};
// The insert body of a slot, or the date or time reader's text.
Result<Json> slot_body(const SlotRequest& req);
Status create_slot(CalendarClient& client, const SlotRequest& req);

Status retitle_event(CalendarClient& client, const std::string& id, const std::string& title);
Status set_description(CalendarClient& client, const std::string& id, const std::string& description);
Status delete_event(CalendarClient& client, const std::string& id, std::optional<bool> whole_series);
Status swap_events(CalendarClient& client, const std::string& work_id, const std::string& target_id);

}  // namespace lf::calendar
