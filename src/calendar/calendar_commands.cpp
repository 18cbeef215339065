/*
 * Registers the calendar calls a page can make, giving each a name, its parameter kinds and a body
 * that ends in an Answer. The sign-in commands work on the token file: saving and logging out also
 * drop the cached authenticator, and a generation count keeps a write begun under an older session
 * from landing on a newer one. The event commands build an authenticated client first, run one
 * operation on it, and turn its result or error into the Answer. Changes get their deadline here,
 * while listing and search set their own.
 */
#include "calendar/calendar_commands.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "context/app.hpp"
#include "calendar/auth_cache.hpp"
#include "calendar/calendar_client.hpp"
#include "calendar/calendar_ops.hpp"
#include "calendar/loopback_receiver.hpp"
#include "calendar/token_file.hpp"
#include "common/log.hpp"
#include "core/core_commands.hpp"
#include "dispatch/dispatcher.hpp"

namespace lf::calendar {
namespace {

// How long an access token saved by the page is trusted.
constexpr int64_t kDefaultLifetime = 3500, kMinLifetime = 60, kMaxLifetime = 3600;

// Answers the saved tokens as re-encoded text, not the file's raw bytes, and writes that same text
// back when loading reports a change.
Answer read_token_file_cmd() {
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  // Taken before the file is read, so a sign-in saved between the read and the write-back has
  // already moved the count on, and the old entries are not written over it.
  const uint64_t gen = token_generation();
  auto loaded = load_token_entries(*path);
  if (!loaded) return Answer::failure(loaded.error());
  if (loaded->list.empty()) return Answer::failure("Could not read token file: no token saved");
  std::string text = encode_token_list(loaded->list);
  // A write-back skipped because the generation moved is not a failure; `written` is not
  // consulted, and the page still gets the entries as loaded here.
  if (loaded->changed) {
    bool written = false;
    if (auto w = write_token_file_if_current(*path, text, gen, written); !w) return Answer::failure(w.error());
  }
  return Answer::success(std::move(text));
}

// Replaces the whole stored list with this one entry, so nothing of an earlier sign-in remains in
// the file.
Answer save_google_token_cmd(App& app, const std::string& refresh, const std::string& access,
                             std::optional<int64_t> expires_in) {
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  // With no value given the lifetime is 3500 s; 10 or a negative number becomes 60, and 7200
  // becomes 3600.
  const int64_t lifetime = std::clamp(expires_in.value_or(kDefaultLifetime), kMinLifetime, kMaxLifetime);
  StoredToken st;
  // The same scope that CalendarClient's requests ask for by default.
  st.scopes = {std::string(kCalendarEventsScope)};
  st.token.access_token = access;
  st.token.refresh_token = refresh;
  // Wall-clock time, since the expiry is stored in a file and a steady clock's reading would mean
  // nothing to a later run.
  st.token.expires_at = Expiry::from(std::chrono::system_clock::now() + std::chrono::seconds(lifetime));
  // A refresh still in flight from the old session must not write over the new one.
  advance_token_generation();
  if (auto w = write_token_file(*path, encode_token_list({st})); !w) return Answer::failure(w.error());
  // Comes after the write, so an authenticator built from here on finds the new token in the file.
  // A failed write returns earlier and leaves the cached one in place.
  invalidate_auth_cache(app);
  return Answer::success();
}

Answer logout_google_cmd(App& app) {
  log_line("🔓 [Lumenfold] Logout requested");
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  // Dropped before the file is looked at, so even the "No token found." answer leaves no cached
  // authenticator behind.
  invalidate_auth_cache(app);
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return Answer::failure("No token found.");
  if (auto removed = remove_token_file(*path); !removed) return Answer::failure(removed.error());
  return Answer::success();
}

// Every calendar operation first gets the authenticated client; its failure is the answer.
template <class F>
Answer with_hub(App& app, F&& op) {
  // The client lives in this frame, so `op` must finish its work with it before returning and must
  // not keep the reference.
  auto hub = build_hub(app);
  if (!hub) return Answer::failure(hub.error());
  return Answer::from(op(*hub));
}

// A change: its requests and waits end within the write bound, whatever Google's Retry-After.
template <class F>
Answer with_write_hub(App& app, F&& op) {
  return with_hub(app, [&](CalendarClient& c) {
    // The bound starts once the client is built, so the token request inside build_hub does not
    // use it up. It covers all requests of the operation together; swap_events sets a fresh one if
    // it has to move the work event back.
    c.set_deadline(std::chrono::steady_clock::now() + kWriteTimeLimit);
    return op(c);
  });
}

// A listing that got no answer from Google (the connection refused or dropped, no answer in
// time) says so in its detail, so a screen can tell an unreachable Google from a refusal; a
// refusal and a rate limit say so too, the limit with the seconds to wait before asking again.
Answer listing_answer(Result<std::string> r, const CalendarClient* client = nullptr) {
  if (r) return Answer::from(std::move(r));
  if (r.is(ErrKind::network) || r.is(ErrKind::timeout)) return Answer::failure(r.error(), Json{{"unreachable", true}});
  if (r.is(ErrKind::refused)) return Answer::failure(r.error(), Json{{"refused", true}});
  // `client` is null when building it failed, and then no wait is known. A limit of 30 s gives
  // retryAfterSeconds 30; a failure of no listed kind passes on below without detail.
  if (client && client->limited_for())
    return Answer::failure(r.error(), Json{{"rateLimited", true}, {"retryAfterSeconds", client->limited_for()->count()}});
  return Answer::from(std::move(r));
}

// For the log only: delete_event treats an unset flag and false alike, as the single event.
std::string series_flag(std::optional<bool> v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

// These all run on the task pool because build_hub blocks. The names in `params` must match those
// the body asks `inv.args` for.
void register_calendar_operations(CommandTable& table) {
  table.add({.name = "fetch_calendar_json", .mode = Mode::TaskPool,
             .params = {{"start", Kind::Text}, {"end", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& start = inv.args.text("start");
               const std::string& end = inv.args.text("end");
               log_line("🚀 [Lumenfold] fetch_calendar_json called for " + start + " to " + end);
               auto hub = build_hub(inv.app);
               // with_hub is not used here: a failed build needs the listing detail too, and the
               // client must still be at hand afterwards to tell its rate-limit wait.
               if (!hub) return listing_answer(hub.err());
               auto listed = list_events_json(*hub, start, end);
               return listing_answer(std::move(listed), &*hub);
             }});

  table.add({.name = "search_calendar_events", .mode = Mode::TaskPool,
             .params = {{"query", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& query = inv.args.text("query");
               log_line("🔍 [Lumenfold] Searching calendar for: " + query);
               return with_hub(inv.app, [&](CalendarClient& c) { return search_events(c, query); });
             }});

  table.add({.name = "create_availability_event", .mode = Mode::TaskPool,
             .params = {{"summary", Kind::Text},
                        {"startTime", Kind::Text},
                        {"endTime", Kind::Text},
                        {"date", Kind::Text},
                        {"isRecurring", Kind::Bool},
                        {"recurrenceDays", Kind::I32List}},
             .body = [](Invocation& inv) {
               // Filled by position, with four texts in a row, so a changed order would still
               // compile. Days count from 0 for Sunday: {1, 3} repeats on MO,WE, and numbers
               // outside 0 to 6 are ignored.
               SlotRequest req{inv.args.text("summary"), inv.args.text("startTime"), inv.args.text("endTime"),
                               inv.args.text("date"), inv.args.boolean("isRecurring"),
                               inv.args.ints("recurrenceDays")};
               log_line("➕ [Lumenfold] creating event: " + req.summary + " on " + req.date + " (" + req.start_time +
                        "-" + req.end_time + ") Recurring: " + (req.recurring ? "true" : "false"));
               return with_write_hub(inv.app, [&](CalendarClient& c) { return create_slot(c, req); });
             }});

  table.add({.name = "toggle_availability", .mode = Mode::TaskPool,
             .params = {{"eventId", Kind::Text}, {"newStatus", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& id = inv.args.text("eventId");
               const std::string& title = inv.args.text("newStatus");
               log_line("🔄 [Lumenfold] Toggling event " + id + " to " + title);
               // retitle_event reads the event first and refuses one that is not a slot.
               return with_write_hub(inv.app, [&](CalendarClient& c) { return retitle_event(c, id, title); });
             }});

  table.add({.name = "update_event_description", .mode = Mode::TaskPool,
             .params = {{"eventId", Kind::Text}, {"newDescription", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& id = inv.args.text("eventId");
               log_line("📝 [Lumenfold] Updating description for event " + id);
               // Unlike the title change, set_description does not read or check the event first,
               // so it works on bookings as well as slots.
               return with_write_hub(inv.app, [&](CalendarClient& c) {
                 return set_description(c, id, inv.args.text("newDescription"));
               });
             }});

  table.add({.name = "delete_event", .mode = Mode::TaskPool,
             .params = {{"eventId", Kind::Text}, {"deleteSeries", Kind::OptBool}},
             .body = [](Invocation& inv) {
               const std::string& id = inv.args.text("eventId");
               const auto series = inv.args.opt_bool("deleteSeries");
               log_line("🗑️ [Lumenfold] Deleting event: " + id + " (Series: " + series_flag(series) + ")");
               // With the flag true, an instance naming a recurringEventId has that series event
               // deleted instead, after both are found to be slots.
               return with_write_hub(inv.app, [&](CalendarClient& c) { return delete_event(c, id, series); });
             }});

  table.add({.name = "swap_events", .mode = Mode::TaskPool,
             .params = {{"workEventId", Kind::Text}, {"targetEventId", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& work = inv.args.text("workEventId");
               const std::string& target = inv.args.text("targetEventId");
               log_line("🔀 [Lumenfold] Swapping Work(" + work + ") into Target(" + target + ")");
               // The order matters: the work event takes the target's times, and the target, which
               // must be a slot, becomes "Open" at the work event's old times.
               return with_write_hub(inv.app, [&](CalendarClient& c) { return swap_events(c, work, target); });
             }});
}

}  // namespace

// The bodies capture nothing and reach the app through the Invocation, so the table can outlive
// this call.
void register_calendar_commands(CommandTable& table) {
  // A file read, kept off the thread that delivers the page's calls.
  table.add({.name = "read_token_file", .mode = Mode::TaskPool, .params = {},
             .body = [](Invocation&) { return read_token_file_cmd(); }});

  table.add({.name = "save_google_token", .mode = Mode::Sync,
             .params = {{"refresh", Kind::Text}, {"access", Kind::Text}, {"expiresIn", Kind::OptI64}},
             .body = [](Invocation& inv) {
               return save_google_token_cmd(inv.app, inv.args.text("refresh"), inv.args.text("access"),
                                            inv.args.opt_i64("expiresIn"));
             }});

  // The content is not read: a damaged file still counts as a saved sign-in.
  table.add({.name = "check_token_exists", .mode = Mode::Sync, .params = {},
             .body = [](Invocation&) {
               // An unknown path answers false rather than a failure. lstat looks at the entry
               // itself, so a symbolic link counts even when its target is gone.
               auto path = token_file_path();
               struct stat st;
               return Answer::success(path && ::lstat(path->c_str(), &st) == 0);
             }});

  // The page's refresh: the core's authenticator and credentials.json, never a second client.
  table.add({.name = "refresh_google_token", .mode = Mode::TaskPool, .params = {},
             .body = [](Invocation& inv) {
               log_line("🔄 [Lumenfold] Access token refresh requested");
               return Answer::from(renew_google_token(inv.app));
             }});

  table.add({.name = "logout_google", .mode = Mode::Sync, .params = {},
             .body = [](Invocation& inv) { return logout_google_cmd(inv.app); }});

  // Waits up to five minutes for the browser, so it runs on the blocking pool.
  table.add({.name = "start_oauth_loopback", .mode = Mode::TaskPool,
             .params = {{"authUrl", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& url = inv.args.text("authUrl");
               auto target = receive_sign_in_redirect([&url]() -> Status {
                 // Checked before launching because the address comes from the page as plain text;
                 // a refused one is not launched, and the callback returns the error instead.
                 if (!core::is_openable_url(url))
                   return err(ErrKind::invalid,
                              "Refused to open the address: only web, mail, phone and app addresses can be opened");
                 return core::launch_url(url);
               });
               return Answer::from(std::move(target));
             }});

  register_calendar_operations(table);
}

}  // namespace lf::calendar
