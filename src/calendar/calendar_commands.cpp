#include "calendar/calendar_commands.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "context/app.hpp"
#include "calendar/auth_cache.hpp"
#include "calendar/loopback_receiver.hpp"
#include "calendar/token_file.hpp"
#include "common/log.hpp"
#include "core/core_commands.hpp"
#include "dispatch/dispatcher.hpp"

namespace lf::calendar {
namespace {

// How long an access token saved by the page is trusted.
constexpr int64_t kDefaultLifetime = 3500, kMinLifetime = 60, kMaxLifetime = 3600;

Answer read_token_file_cmd() {
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  const uint64_t gen = token_generation();
  auto loaded = load_token_entries(*path);
  if (!loaded) return Answer::failure(loaded.error());
  if (loaded->list.empty()) return Answer::failure("Could not read token file: no token saved");
  std::string text = encode_token_list(loaded->list);
  if (loaded->changed) {
    bool written = false;
    if (auto w = write_token_file_if_current(*path, text, gen, written); !w) return Answer::failure(w.error());
  }
  return Answer::success(std::move(text));
}

Answer save_google_token_cmd(App& app, const std::string& refresh, const std::string& access,
                             std::optional<int64_t> expires_in) {
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  const int64_t lifetime = std::clamp(expires_in.value_or(kDefaultLifetime), kMinLifetime, kMaxLifetime);
  StoredToken st;
  st.scopes = {std::string(kCalendarEventsScope)};
  st.token.access_token = access;
  st.token.refresh_token = refresh;
  st.token.expires_at = Expiry::from(std::chrono::system_clock::now() + std::chrono::seconds(lifetime));
  // A refresh still in flight from the old session must not write over the new one.
  advance_token_generation();
  if (auto w = write_token_file(*path, encode_token_list({st})); !w) return Answer::failure(w.error());
  invalidate_auth_cache(app);
  return Answer::success();
}

Answer logout_google_cmd(App& app) {
  log_line("🔓 [Lumenfold] Logout requested");
  auto path = token_file_path();
  if (!path) return Answer::failure(path.error());
  invalidate_auth_cache(app);
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return Answer::failure("No token found.");
  if (auto removed = remove_token_file(*path); !removed) return Answer::failure(removed.error());
  return Answer::success();
}

}  // namespace

void register_calendar_commands(CommandTable& table) {
  table.add({.name = "read_token_file", .mode = Mode::Sync, .params = {},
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
               auto path = token_file_path();
               struct stat st;
               return Answer::success(path && ::lstat(path->c_str(), &st) == 0);
             }});

  table.add({.name = "logout_google", .mode = Mode::Sync, .params = {},
             .body = [](Invocation& inv) { return logout_google_cmd(inv.app); }});

  // Waits up to five minutes for the browser, so it runs on the blocking pool.
  table.add({.name = "start_oauth_loopback", .mode = Mode::TaskPool,
             .params = {{"authUrl", Kind::Text}},
             .body = [](Invocation& inv) {
               const std::string& url = inv.args.text("authUrl");
               auto target = receive_sign_in_redirect([&url]() -> Status {
                 if (!core::is_openable_url(url))
                   return err(ErrKind::invalid,
                              "Refused to open the address: only web, mail, phone and app addresses can be opened");
                 return core::launch_url(url);
               });
               return Answer::from(std::move(target));
             }});
}

}  // namespace lf::calendar
