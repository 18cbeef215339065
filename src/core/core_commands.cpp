/*
 * Registers the application's built-in commands and holds the helpers their bodies call. Those
 * bodies, at the end, are thin: they fetch a directory or bound argument, call a helper and turn
 * its result or error into an `Answer`. Change logs go from folder to sorted vector to JSON; crash
 * records go straight to an append-only file. The Google client text is parsed afresh on each
 * request, both for handing out the credentials and for finding the secret to redact. No state is
 * kept between calls apart from what lands on disk.
 */
#include "core/core_commands.hpp"

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "build_settings.hpp"
#include "common/app_paths.hpp"
#include "common/ascii.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "context/app.hpp"
#include "dispatch/dispatcher.hpp"

// POSIX leaves this declaration to the program; `launch_url` passes it on so that the opener
// inherits the session's environment.
extern char** environ;

namespace lf::core {
namespace {

// `out` is assigned only on success. An empty file counts as success: the failed insertion marks
// `ss`, not `in`.
bool read_whole_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

// An empty part is not a number, so the middle of "1..2" is compared as text.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Works on the digits themselves, so no length of number can overflow. Once leading zeros are gone
// the longer one is larger: "010" becomes "10" and beats "9". The loops keep one digit, so "000"
// ends as "0".
int compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Yields at least one part: "" gives one empty part and "1." gives "1" and "". The parts are views
// into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view v) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    const size_t e = v.find('.', i);
    parts.push_back(v.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i));
    if (e == std::string_view::npos) return parts;
    i = e + 1;
  }
}

}  // namespace

// The first differing part decides: "1.10" is above "1.9" because 10 > 9. Zero does not mean equal
// text, since "1.02" and "1.2" also compare equal.
int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a), pb = split_dots(b);
  for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    int c = all_digits(pa[i]) && all_digits(pb[i]) ? compare_numeric(pa[i], pb[i]) : pa[i].compare(pb[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Reached when all shared parts are equal, so "1.2" sorts below "1.2.0".
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  return 0;
}

std::vector<ChangeLog> read_changelogs(const std::string& resource_dir) {
  std::vector<ChangeLog> logs;
  const std::string dir = resource_dir + "/changelogs";
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    log_line("Warning: Could not read the changelogs directory.");
    return logs;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // `stat` follows symbolic links, so a link to a regular file is read too, while subfolders are
    // passed over.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Only the last extension is cut: "1.2.3.md" gives version "1.2.3". A name whose only dot
    // comes first is kept whole.
    const auto dot = name.find_last_of('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    // Name and content both end up in JSON strings, which must be UTF-8; a file that breaks this
    // is left out instead of failing the whole list.
    if (!is_valid_utf8(stem)) continue;
    std::string content;
    if (!read_whole_file(path, content) || !is_valid_utf8(content)) continue;
    logs.push_back({stem, std::move(content)});
  }
  ::closedir(d);
  // `readdir` promises no order, so the list is sorted here. Testing for > 0 puts the newest
  // first, and versions that compare equal stay in the order they were read.
  std::stable_sort(logs.begin(), logs.end(),
                   [](const ChangeLog& x, const ChangeLog& y) { return compare_versions(x.version, y.version) > 0; });
  return logs;
}

OrderedJson changelogs_to_json(const std::vector<ChangeLog>& logs) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& l : logs) {
    OrderedJson o;
    o["version"] = l.version;
    o["content"] = l.content;
    arr.push_back(std::move(o));
  }
  return arr;
}

Status append_crash_record(const std::string& config_dir, std::string_view message, std::string_view stack,
                           long long timestamp) {
  const std::string path = config_dir + "/frontend_crashes.log";
  // `O_APPEND` places each write at the current end of the file, `O_NOFOLLOW` makes the open fail
  // when the log's name is a symbolic link, and `O_CLOEXEC` keeps the descriptor out of processes
  // such as the one `launch_url` starts.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return err("Failed to open the crash log: " + last_os_error());
  std::string record = "[Timestamp: " + std::to_string(timestamp) + "] FRONTEND CRASH\nMessage: ";
  record.append(message).append("\nStack: ").append(stack).append("\n-----------------------------------\n");
  size_t off = 0;
  // `write` may take only part of the record, so `off` advances by what was accepted until nothing
  // is left.
  while (off < record.size()) {
    const ssize_t n = ::write(fd, record.data() + off, record.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite `errno`.
      const int e = errno;
      ::close(fd);
      return err("Failed to write the crash log: " + os_error_text(e));
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return err("Failed to write the crash log: " + last_os_error());
  return {};
}

bool is_openable_url(std::string_view url) {
  // A leading '-' would reach the opener as an option instead of an address.
  if (url.empty() || url.front() == '-') return false;
  // `unsigned char` matters: with a signed type, bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  auto lower_starts = [&](std::string_view p) { return starts_with_ascii_ci(url, p); };
  // 7 is the length of "mailto:", so a bare prefix with nothing after it is refused; "tel:" works
  // the same way with 4.
  if (lower_starts("mailto:")) return url.size() > 7;
  if (lower_starts("tel:")) return url.size() > 4;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  if (lower_starts("file:")) return false;
  return url.substr(colon, 3) == "://" && url.size() > colon + 3;
}

// Blocks its caller for up to about three seconds while it watches for an early exit of the
// opener, so it belongs on a worker thread.
Status launch_url(const std::string& url) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Gives the opener a session of its own, so terminal signals aimed at the application's process
  // group do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string prog = "xdg-open";
  // The address is a single argument, so characters such as '&' or ';' have no shell meaning.
  char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid;
  // `posix_spawnp` returns the error number instead of setting `errno`, hence `os_error_text(rc)`
  // below.
  const int rc = ::posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  // The opener normally hands the address over and exits; one that keeps running is taken as
  // having started the handler, and is reaped in the background.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) return err("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
      return err("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    // The exit status can no longer be obtained, for example because children are reaped
    // automatically; the spawn itself worked, so this counts as started.
    if (r < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without this wait the opener would stay a zombie after it ends, until the application exits.
  // The thread holds only a copy of `pid`, so it can outlive this call.
  std::thread([pid] {
    int st;
    ::waitpid(pid, &st, 0);
  }).detach();
  return {};
}

// Fails only when the text is not valid JSON. A missing "web" object, or a member that is absent
// or not a string, leaves its entry empty, so a success has two entries, with the id first.
Result<std::vector<std::string>> google_credentials_from(std::string_view client_json) {
  Json parsed;
  try {
    parsed = parse_json(client_json);
  } catch (const Json::parse_error& e) {
    std::string why = e.what();
    // nlohmann prefixes "[json.exception.parse_error.101] "; the reason is what follows.
    if (auto p = why.find("] "); p != std::string::npos) why = why.substr(p + 2);
    return err("Failed to parse credentials: " + why);
  }
  std::string id, secret;
  if (parsed.is_object()) {
    auto web = parsed.find("web");
    if (web != parsed.end() && web->is_object()) {
      if (auto it = web->find("client_id"); it != web->end() && it->is_string()) id = it->get<std::string>();
      if (auto it = web->find("client_secret"); it != web->end() && it->is_string()) secret = it->get<std::string>();
    }
  }
  return std::vector<std::string>{id, secret};
}

std::string redact_known_values(std::string text, std::vector<std::string_view> values) {
  constexpr size_t kShortest = 6;
  constexpr std::string_view kMark = "[redacted]";
  // Besides sparing short, common words, this drops empty values, which would match at the same
  // position forever in the loop below.
  std::erase_if(values, [](std::string_view v) { return v.size() < kShortest; });
  // With "abcdef" and "abcdefgh", starting with the shorter one would turn "abcdefgh" into
  // "[redacted]gh" and leave its tail readable.
  std::sort(values.begin(), values.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (std::string_view v : values) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(v, from)) != std::string::npos; from = at + v.size()) {
      out.append(text, from, at - from);
      out.append(kMark);
    }
    // Each match moves `from` forward by at least six, so zero means no match and `text` stays as
    // it is.
    if (from == 0) continue;
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

// To be called once per table: `CommandTable::add` throws on a name that is already there.
void register_core_commands(CommandTable& table) {
  table.add({.name = "get_app_version", .mode = Mode::Sync, .params = {},
             .body = [](Invocation&) { return Answer::success(std::string(kBuildNumber)); }});

  table.add({.name = "get_changelogs", .mode = Mode::Sync, .params = {},
             .body = [](Invocation& inv) {
               auto dir = inv.app.resource_dir();
               if (!dir) return Answer::failure("Failed to find resource dir: " + dir.error());
               return Answer::success(changelogs_to_json(read_changelogs(*dir)));
             }});

  table.add({.name = "log_frontend_error", .mode = Mode::Sync,
             .params = {{"message", Kind::Text}, {"stack", Kind::Text}},
             .body = [](Invocation& inv) {
               auto dir = ensure_config_dir();
               if (!dir) return Answer::failure("Failed to save the crash report: " + dir.error());
               const auto now = std::chrono::system_clock::now().time_since_epoch();
               // A clock set before 1970 would give a negative count; it is recorded as 0.
               const long long secs = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
               return Answer::from(append_crash_record(*dir, inv.args.text("message"), inv.args.text("stack"), secs));
             }});

  // A task because `launch_url` may wait for seconds, which in `Sync` mode would hold up the
  // delivering thread.
  table.add({.name = "open_app_url", .mode = Mode::Task,
             .params = {{"url", Kind::Text}, {"fallbackUrl", Kind::Text}},
             .body = [](Invocation& inv) {
               // `fallbackUrl` is bound but never opened: the page decides what to do when the
               // application's address fails.
               const std::string& url = inv.args.text("url");
               if (!is_openable_url(url))
                 return Answer::failure("Refused to open the address: only web, mail, phone and app addresses can be opened");
               return Answer::from(launch_url(url));
             }});

  table.add({.name = "get_google_credentials", .mode = Mode::Sync, .params = {},
             .body = [](Invocation&) { return Answer::from(google_credentials_from(build::google_client_json)); }});

  // The census key never reaches the page, so only the core can take it out of a problem report.
  table.add({.name = "redact_build_secrets", .mode = Mode::Sync, .params = {{"text", Kind::Text}},
             .body = [](Invocation& inv) {
               auto creds = google_credentials_from(build::google_client_json);
               // These are views, so `creds` has to stay alive until the redaction below is done.
               std::vector<std::string_view> values{build::census_api_key};
               // Index 1 is the client secret; the client id is not redacted.
               if (creds && creds->size() == 2) values.push_back((*creds)[1]);
               return Answer::success(redact_known_values(inv.args.text("text"), values));
             }});

  // The phone builds' badge; the desktop window sets its launcher badge through the window itself.
  table.add({.name = "set_app_badge", .mode = Mode::Sync, .params = {{"count", Kind::I32}},
             .body = [](Invocation&) { return Answer::success(); }});

  table.add({.name = "get_watch_pairing_status", .mode = Mode::Sync, .params = {},
             .body = [](Invocation&) { return Answer::success(false); }});

  // `payload` is still bound first, so a call without it gets the invalid-args text instead of
  // this answer.
  table.add({.name = "pair_watch", .mode = Mode::Sync, .params = {{"payload", Kind::Text}},
             .body = [](Invocation&) { return Answer::failure("Watch pairing is only available on iOS"); }});
}

}  // namespace lf::core
