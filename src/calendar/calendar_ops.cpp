#include "calendar/calendar_ops.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string_view>

#include "calendar/chicago_time.hpp"
#include "calendar/event_record.hpp"
#include "common/log.hpp"

namespace lf::calendar {
namespace {

constexpr const char* kEvents = "calendars/primary/events";
constexpr const char* kChicago = "America/Chicago";

std::string event_path(const std::string& id) { return std::string(kEvents) + "/" + CalendarClient::path_segment(id); }

// The client's text ends in a line feed; a sentence that follows it does not want one.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The token a page's text names, found without parsing it; only a guess, which the parsed
// page confirms or not. None when the page names none plainly (no escapes).
std::optional<std::string> next_token_guess(std::string_view text) {
  constexpr std::string_view name = "\"nextPageToken\"";
  auto blank = [&](size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
  };
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    size_t i = at + name.size();
    blank(i);
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    blank(i);
    if (i >= text.size() || text[i] != '"') continue;
    const size_t end = text.find('"', ++i);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view token = text.substr(i, end - i);
    if (token.empty() || token.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(token);
  }
  return std::nullopt;
}

// Follows the pages of one listing; every item of every page, in the order received. Without
// an item limit the next page is asked for while this one is parsed (a capped search must not
// ask for a page it may not read); what is answered is what one page after another gives.
// A listing that would not end (a next page named twice, too many pages or events, its time
// passed) and an answer that is not a page of events are failures.
Status gather_pages(CalendarClient& client, const CalendarClient::Query& query, std::vector<Json>& out,
                    size_t item_limit, bool log_pages, std::chrono::seconds limit) {
  const std::string overtime = "Google's listing took longer than " + std::to_string(limit.count()) + " s and was stopped\n";
  auto fetch = [&client, &query](const std::string& token) {
    CalendarClient::Query q = query;
    if (!token.empty()) q.emplace_back("pageToken", token);
    return client.fetch("GET", kEvents, q);
  };
  std::set<std::string> named;
  auto res = fetch("");
  for (size_t pages = 1;; ++pages) {
    if (!res) {
      if (res.is(ErrKind::timeout) && client.deadline()) return err(ErrKind::timeout, overtime);
      return res.err();
    }
    std::optional<std::string> guess;
    std::future<Result<HttpResponse>> ahead;
    if (item_limit == SIZE_MAX && res->status >= 200 && res->status < 300) guess = next_token_guess(res->body);
    if (guess && !named.count(*guess) && pages < kMaxListingPages) ahead = std::async(std::launch::async, fetch, *guess);
    auto page = CalendarClient::answer(*res, read_event_page);
    if (!page) return page.err();
    auto items = page->is_object() ? page->find("items") : page->end();
    if (!page->is_object() || (items != page->end() && !items->is_array()))
      return err("Failed to read Google's answer: it is not a page of events\n");
    if (items != page->end())
      for (auto& e : *items) out.push_back(std::move(e));
    if (out.size() > kMaxListedEvents)
      return err("Google's listing holds more than " + std::to_string(kMaxListedEvents) + " events; it was stopped\n");
    auto next = page->find("nextPageToken");
    if (next == page->end() || !next->is_string() || next->get_ref<const std::string&>().empty()) return {};
    if (out.size() >= item_limit) return {};
    const std::string token = next->get<std::string>();
    if (!named.insert(token).second)
      return err("Google's listing named the same next page twice; it was stopped after " + std::to_string(pages) +
                 " pages\n");
    if (pages >= kMaxListingPages)
      return err("Google's listing did not end within " + std::to_string(kMaxListingPages) + " pages; it was stopped\n");
    if (client.deadline() && std::chrono::steady_clock::now() >= *client.deadline())
      return err(ErrKind::timeout, overtime);
    if (log_pages) log_line("🔄 [Lumenfold] Fetching next page of events...");
    if (guess && *guess == token && ahead.valid()) {
      res = ahead.get();
    } else {
      if (ahead.valid()) ahead.wait();  // a wrong guess: its answer is dropped
      res = fetch(token);
    }
  }
}

// A copy of an event's start or end as the calendar keeps it, the instant in UTC.
Json time_copy(const Json& t) {
  Json out = Json::object();
  if (auto d = t.find("date"); d != t.end() && d->is_string()) out["date"] = *d;
  if (auto dt = t.find("dateTime"); dt != t.end() && dt->is_string()) {
    auto at = parse_rfc3339(dt->get_ref<const std::string&>());
    out["dateTime"] = at ? Json(utc_text(*at)) : *dt;
  }
  if (auto z = t.find("timeZone"); z != t.end() && z->is_string()) out["timeZone"] = *z;
  return out;
}

// The `start` and `end` members of `from`, each only when it has one.
Json times_of(const Json& from) {
  Json body = Json::object();
  for (const char* key : {"start", "end"})
    if (auto it = from.find(key); it != from.end() && it->is_object()) body[key] = time_copy(*it);
  return body;
}

std::string etag_of(const Json& event) { return event.is_object() ? text_member(event, "etag") : std::string(); }

// The refusal of a slot change for an event that is not a slot: a booking, whatever its title,
// or an event whose title is not a slot's.
Status not_a_slot(const Json& event) {
  if (carries_booking(event))
    return err(ErrKind::refused, "This event holds a booking (a location, notes or guests), so it is not changed as an "
                                 "Open or Unavailable slot.");
  return err(ErrKind::refused, "This event is not an Open or Unavailable slot, so it is not changed as one.");
}

// Every change made to an event as a slot passes here, and only for an event read as a slot at
// that moment; the change is sent on the version read, so a booking made meanwhile is refused by
// Google (412) rather than overwritten. `read` is the event when the caller has just read it.
Result<Json> slot_change(CalendarClient& client, const std::string& id, std::string_view method,
                         const std::optional<Json>& body, const std::string& failure, const Json* read = nullptr) {
  Json got;
  if (!read) {
    auto event = client.send("GET", event_path(id));
    if (!event) return err(event.kind(), failure + event.error());
    got = std::move(*event);
    read = &got;
  }
  if (!is_slot_event(*read)) return not_a_slot(*read).err();
  auto sent = client.send(method, event_path(id), {}, body, {kCalendarEventsScope}, etag_of(*read));
  if (!sent) return err(sent.kind(), failure + sent.error());
  return sent;
}

const char* day_code(int32_t n) {
  static const char* codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  return n >= 0 && n <= 6 ? codes[n] : nullptr;
}

}  // namespace

Result<std::vector<CalendarEvent>> map_events(const std::vector<Json>& events, bool log_slots) {
  std::vector<CalendarEvent> records;
  records.reserve(events.size());
  for (const auto& e : events) {
    if (log_slots && is_default_event(e)) {
      const std::string title = text_member(e, "summary");
      if (is_availability_title(title)) log_line("🔹 [Lumenfold] Including Availability Event: " + title);
    }
    auto rec = event_record(e);
    if (!rec) return rec.err();
    if (*rec) records.push_back(std::move(**rec));
  }
  return records;
}

Result<std::string> list_events_json(CalendarClient& client, const std::string& start, const std::string& end) {
  log_line("📅 [Lumenfold] Calling Google API...");
  // The texts are checked in their RFC 3339 form; the window itself runs from local midnight
  // to 23:59:59 in Chicago, whose offset changes with daylight-saving time.
  auto first = rfc3339_date(start + "T00:00:00-06:00");
  if (!first) return first.err();
  auto last = rfc3339_date(end + "T23:59:59-06:00");
  if (!last) return last.err();
  const CalendarClient::Query query = {{"timeMin", utc_text(chicago_to_unix(*first, {0, 0, 0}))},
                                       {"timeMax", utc_text(chicago_to_unix(*last, {23, 59, 59}))},
                                       {"singleEvents", "true"},
                                       {"orderBy", "startTime"}};
  std::vector<Json> events;
  client.set_deadline(std::chrono::steady_clock::now() + kListingTimeLimit);
  if (auto got = gather_pages(client, query, events, SIZE_MAX, true, kListingTimeLimit); !got) {
    log_line("❌ [Lumenfold] Google API Failed: " + lf::quoted(got.error()));
    return err(got.kind(), "Google API Error: " + got.error());
  }
  log_line("✅ [Lumenfold] API success. Total events fetched: " + std::to_string(events.size()));
  auto records = map_events(events, true);
  if (!records) return err(records.kind(), "Google API Error: " + records.error());
  std::string text = records_text(*records);
  log_line("📤 [Lumenfold] Returning JSON length: " + std::to_string(text.size()));
  return text;
}

Result<Json> search_events(CalendarClient& client, const std::string& query) {
  // Matches come oldest first, so the latest ones are on the last pages.
  const CalendarClient::Query q = {{"q", query},
                                   {"maxResults", std::to_string(kSearchMatchLimit)},
                                   {"singleEvents", "true"},
                                   {"orderBy", "startTime"}};
  std::vector<Json> events;
  client.set_deadline(std::chrono::steady_clock::now() + kSearchTimeLimit);
  if (auto got = gather_pages(client, q, events, kSearchMatchLimit, false, kSearchTimeLimit); !got) {
    log_line("❌ [Lumenfold] Search Failed: " + lf::quoted(got.error()));
    return err(got.kind(), "Google API Search Error: " + got.error());
  }
  auto records = map_events(events, false);
  if (!records) return err(records.kind(), "Google API Search Error: " + records.error());
  Json latest = Json::array();
  const size_t n = records->size();
  for (size_t i = n; i > 0 && latest.size() < kSearchAnswerSize; --i) latest.push_back(record_json((*records)[i - 1]));
  log_line("✅ [Lumenfold] Search returned " + std::to_string(latest.size()) + " results");
  return latest;
}

Result<Json> slot_body(const SlotRequest& req) {
  auto day = parse_date(req.date);
  if (!day) return day.err();
  auto from = parse_clock(req.start_time);
  if (!from) return from.err();
  auto to = parse_clock(req.end_time);
  if (!to) return to.err();
  std::string codes;
  if (req.recurring)
    for (int32_t n : req.days)
      if (const char* c = day_code(n)) codes += (codes.empty() ? "" : ",") + std::string(c);
  CivilDate first = *day;
  if (!codes.empty()) {
    // Google makes a series' start one of its instances whatever its weekday: a series starts
    // on the first chosen weekday from the date, or it would add a slot on a day not chosen.
    using namespace std::chrono;
    sys_days d{year_month_day{year{first.year}, month{first.month}, std::chrono::day{first.day}}};
    auto chosen = [&req](unsigned wd) { return std::find(req.days.begin(), req.days.end(), int32_t(wd)) != req.days.end(); };
    while (!chosen(weekday{d}.c_encoding())) d += days{1};
    const year_month_day ymd{d};
    first = {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
  }
  // A time skipped when daylight-saving time begins would be moved to the change and could leave
  // the slot empty: refuse it, naming the day. A time that occurs twice when it ends keeps its
  // earlier instant.
  for (const ClockTime& t : {*from, *to})
    if (auto skipped = chicago_skipped(first, t)) return err(ErrKind::invalid, *skipped);
  Json body = Json::object();
  body["summary"] = req.summary;
  body["start"] = {{"dateTime", utc_text(chicago_to_unix(first, *from))}, {"timeZone", kChicago}};
  body["end"] = {{"dateTime", utc_text(chicago_to_unix(first, *to))}, {"timeZone", kChicago}};
  if (!codes.empty()) body["recurrence"] = Json::array({"RRULE:FREQ=WEEKLY;BYDAY=" + codes});
  return body;
}

Status create_slot(CalendarClient& client, const SlotRequest& req) {
  auto body = slot_body(req);
  if (!body) return body.err();
  auto sent = client.send("POST", kEvents, {}, *body);
  if (!sent) return err(sent.kind(), "Failed to create event: " + sent.error());
  return {};
}

Status retitle_event(CalendarClient& client, const std::string& id, const std::string& title) {
  auto sent = slot_change(client, id, "PATCH", Json{{"summary", title}}, "Failed to update event: ");
  if (!sent) return sent.err();
  return {};
}

Status set_description(CalendarClient& client, const std::string& id, const std::string& description) {
  auto sent = client.send("PATCH", event_path(id), {}, Json{{"description", description}});
  if (!sent) return err(sent.kind(), "Failed to update event description: " + sent.error());
  return {};
}

Status delete_event(CalendarClient& client, const std::string& id, std::optional<bool> whole_series) {
  const bool series = whole_series.value_or(false);
  auto event = client.send("GET", event_path(id));
  if (!event)
    return err(event.kind(), (series ? "Could not fetch event to determine series master: " : "Failed to delete event: ") +
                                 event.error());
  if (!is_slot_event(*event)) return not_a_slot(*event);
  std::string target = id;
  if (series && event->is_object())
    if (auto s = event->find("recurringEventId"); s != event->end() && s->is_string()) target = s->get<std::string>();
  if (target == id) {
    auto gone = slot_change(client, id, "DELETE", std::nullopt, "Failed to delete event: ", &*event);
    if (!gone) return gone.err();
    return {};
  }
  // The whole series goes only when its own event is a slot too.
  auto gone = slot_change(client, target, "DELETE", std::nullopt, "Failed to delete event: ");
  if (!gone) return gone.err();
  return {};
}

Status swap_events(CalendarClient& client, const std::string& work_id, const std::string& target_id) {
  auto work = client.send("GET", event_path(work_id));
  if (!work) return err(work.kind(), "Could not find Work Event: " + work.error());
  auto target = client.send("GET", event_path(target_id));
  if (!target) return err(target.kind(), "Could not find Target Event: " + target.error());
  const Json none = Json::object();
  const Json& w = work->is_object() ? *work : none;
  const Json& t = target->is_object() ? *target : none;
  if (!is_slot_event(t))
    return err(ErrKind::refused, "Target slot is not marked as Open or Unavailable. Cannot overwrite existing work.");

  const Json work_times = times_of(w);
  auto moved = client.send("PATCH", event_path(work_id), {}, times_of(t));
  if (!moved) return err(moved.kind(), "Failed to move work event: " + moved.error());

  Json reset = work_times;
  reset["summary"] = "Open";
  reset["description"] = "";
  reset["location"] = "";
  auto opened = slot_change(client, target_id, "PATCH", reset, "Failed to reset old slot: ", &t);
  if (opened) return {};
  // Two events in one slot would be a silent double booking: put the shoot back.
  const std::string cause = trimmed(opened.error());
  client.set_deadline(std::chrono::steady_clock::now() + kRestoreTimeLimit);
  auto restored = client.send("PATCH", event_path(work_id), {}, work_times);
  if (restored) return err(opened.kind(), cause + ". The work event was moved back to its original time.");
  return err(opened.kind(), cause + ". Moving the work event back to its original time also failed: " +
                                trimmed(restored.error()) + ". It now shares the slot's time.");
}

}  // namespace lf::calendar
