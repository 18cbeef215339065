#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "host_support.hpp"

using namespace lf;
using namespace lf::test;

namespace {

std::vector<Json> log_entries(const std::string& path) {
  std::vector<Json> out;
  // A log that does not exist yet reads as no entries, so the caller can poll before the services
  // have written anything.
  std::istringstream in(exists(path) ? read_file(path) : std::string());
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

// What dbus-monitor's text shows of the program's traffic.
struct Monitored {
  // One entry per message, in order of arrival, so the sizes also count the messages.
  std::vector<std::string> badge_senders, notify_senders;
  std::set<std::string> gone_before_last_call;  // unique names that left the bus before the last call
  int desktop_entry_hints = 0;
};

// Works line by line: a header line opens a message and the lines after it hold its arguments. A
// message's arguments are therefore complete only when the next header arrives.
Monitored monitored(const std::string& text) {
  Monitored m;
  std::istringstream in(text);
  std::string line, prev;
  std::set<std::string> gone;
  // Reads a value up to the next space or semicolon, so a header containing "sender=:1.5 ->
  // destination" yields ":1.5". A missing key gives an empty string.
  auto field = [](const std::string& l, const std::string& key) {
    const auto p = l.find(key + "=");
    if (p == std::string::npos) return std::string();
    const auto start = p + key.size() + 1;
    return l.substr(start, l.find_first_of(" ;", start) - start);
  };
  std::vector<std::string> owner_change;  // the string arguments of a NameOwnerChanged
  bool in_owner_change = false;
  while (std::getline(in, line)) {
    const bool header = line.rfind("signal ", 0) == 0 || line.rfind("method call ", 0) == 0 ||
                        line.rfind("method return ", 0) == 0 || line.rfind("error ", 0) == 0;
    if (header) {
      // The three arguments are the name, its old owner and its new owner. An empty new owner
      // means the connection has left the bus.
      if (in_owner_change && owner_change.size() == 3 && owner_change[2].empty()) gone.insert(owner_change[0]);
      in_owner_change = line.find("member=NameOwnerChanged") != std::string::npos;
      owner_change.clear();
      const bool badge = line.find("member=Update") != std::string::npos;
      const bool notify = line.find("member=Notify") != std::string::npos;
      if (badge || notify) {
        const std::string sender = field(line, "sender");
        (badge ? m.badge_senders : m.notify_senders).push_back(sender);
        // Departures are copied into the result only when a badge or notification follows them.
        // The program leaving the bus at its normal end thus stays out of the set.
        for (const auto& g : gone) m.gone_before_last_call.insert(g);
      }
    } else if (in_owner_change) {
      const auto q = line.find("string \"");
      if (q != std::string::npos) {
        // Skips the 8 characters of the opening word, space and quote. For an empty argument the
        // closing quote is at that very position, so the length is 0 and an empty string is
        // stored.
        const auto start = q + 8;
        owner_change.push_back(line.substr(start, line.rfind('"') - start));
      }
    }
    // The monitor prints a hint's key and its value on consecutive lines, so the pair is
    // recognised by remembering the previous line.
    if (prev.find("string \"desktop-entry\"") != std::string::npos &&
        line.find("variant") != std::string::npos && line.find("string \"com.lumen.fold\"") != std::string::npos)
      ++m.desktop_entry_hints;
    prev = line;
  }
  return m;
}

}  // namespace

TEST(DesktopBus, NotificationsRevealAndBadgeReachTheDesktop) {
  if (run_program({"sh", "-c", "command -v dbus-run-session >/dev/null"}).status != 0 ||
      run_program({"/usr/bin/python3", "-c", "import dbus, gi"}).status != 0)
    GTEST_SKIP() << "dbus-run-session or python3-dbus/python3-gi is missing; no stand-in desktop services";
  TempDir dir;
  const std::string script = std::string(LF_SOURCE_DIR) + "/tests/platform/fake_desktop_bus.py";
  // dbus-monitor watches the bus as a desktop would: the badge and the notifications, and the
  // program's connections coming and going.
  const std::string run =
      "dbus-monitor --session \"type='signal',interface='com.canonical.Unity.LauncherEntry'\" "
      "\"type='method_call',interface='org.freedesktop.Notifications',member='Notify'\" "
      "\"type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'\" > \"$5\" & mon=$!; "
      "/usr/bin/python3 \"$2\" \"$3\" \"$4\" & "
      "for i in $(seq 100); do [ -e \"$4\" ] && break; sleep 0.05; done; "
      "\"$0\" --gtest_filter=\"$1\"; rc=$?; sleep 0.3; kill $! $mon 2>/dev/null; wait $mon; exit $rc";
  // The arguments fill $0 to $5 of the script: binary, filter, service script, log, ready file and
  // monitor output. The script waits at most 100 times 0.05 seconds for the ready file, so calls
  // normally start once the services are up. It saves the test's exit code before cleaning up, and
  // waits for the monitor to end so that its file is complete when read below.
  auto r = run_program({"dbus-run-session", "--", "sh", "-c", run, executable_path(), "DesktopSession.*", script,
                        dir / "log.jsonl", dir / "ready", dir / "monitor.txt"},
                       {{"LF_DESKTOP_LOG", dir / "log.jsonl"}, {"XDG_RUNTIME_DIR", ""}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;

  // Every badge update and notification came from one connection, which stayed open between them.
  const auto m = monitored(read_file(dir / "monitor.txt"));
  // Setting the badge and clearing it make two updates. Likewise only two notifications are
  // expected, because the third call lacks a title and is refused.
  ASSERT_EQ(m.badge_senders.size(), 2u) << read_file(dir / "monitor.txt");
  ASSERT_EQ(m.notify_senders.size(), 2u) << read_file(dir / "monitor.txt");
  const std::string sender = m.badge_senders[0];
  for (const auto& s : m.badge_senders) EXPECT_EQ(s, sender);
  for (const auto& s : m.notify_senders) EXPECT_EQ(s, sender);
  // A name in this set would mean that the connection had closed before the last message. That
  // matters because a launcher may drop a badge when its sender leaves the bus.
  EXPECT_EQ(m.gone_before_last_call.count(sender), 0u) << read_file(dir / "monitor.txt");
  // Each notification carries the desktop entry's name as its hint.
  EXPECT_EQ(m.desktop_entry_hints, 2) << read_file(dir / "monitor.txt");
}

TEST(DesktopBus, NoNotificationServiceMeansDenied) {
  HostFixture f;
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved ? saved : "";
  // A socket path that does not exist makes connecting fail even on a machine with a working
  // desktop.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const std::string granted = answer_text(f.call("plugin:notification|is_permission_granted"));
  const std::string state = answer_text(f.call("plugin:notification|permission_state"));
  const std::string shown = answer_text(f.call("plugin:notification|notify", {{"options", {{"title", "t"}}}}));
  const std::string badge = answer_text(f.call("plugin:window|set_badge_count", {{"count", 2}}));
  // All four calls are made before this point, so the variable is back in place whatever the
  // checks below find.
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(granted, "false");
  EXPECT_EQ(state, "\"denied\"");
  EXPECT_EQ(shown.rfind("ERR The notification could not be shown: ", 0), 0u) << shown;
  EXPECT_EQ(badge, "null");  // no dock listening is not an error
}

// Runs only inside the private bus started above, beside the stand-in services.
TEST(DesktopSession, CallsAreSeenByTheServices) {
  const char* log = std::getenv("LF_DESKTOP_LOG");
  if (!log) GTEST_SKIP() << "runs inside a private session bus with stand-in desktop services";
  HostFixture f;
  // Three commands report the same permission in different shapes: a boolean, a string and an
  // object.
  EXPECT_EQ(answer_text(f.call("plugin:notification|is_permission_granted")), "true");
  EXPECT_EQ(answer_text(f.call("plugin:notification|request_permission")), "\"granted\"");
  EXPECT_EQ(answer_text(f.call("plugin:notification|check_permissions")), "{\"display\":\"granted\"}");
  // The options may come nested under "options", as here, or directly at the top level, as in the
  // next call.
  EXPECT_EQ(answer_text(f.call("plugin:notification|notify",
                               {{"options", {{"title", "Upload finished"}, {"body", "12 files"}}}})),
            "null");
  // Plain text stays plain text on a server that reads markup.
  EXPECT_EQ(answer_text(f.call("plugin:notification|notify", {{"title", "<b>A&B</b>"}, {"body", "<img src=x> & <b>"}})),
            "null");
  // The missing title is caught while reading the arguments, so this call adds no log entry.
  EXPECT_EQ(answer_text(f.call("plugin:notification|notify", {{"options", {{"body", "no title"}}}})),
            "ERR invalid args `title` for command `notify`: command notify missing required key title");
  EXPECT_EQ(answer_text(f.call("plugin:opener|reveal_item_in_dir", {{"paths", {"/srv/Shoots/a b.jpg"}}})), "null");
  EXPECT_TRUE(f.launches().empty());  // the file manager answered: nothing else was started
  EXPECT_EQ(answer_text(f.call("plugin:window|set_badge_count", {{"count", 4}})), "null");
  // A null count clears the badge, which reaches the launcher as count 0 and not visible.
  EXPECT_EQ(answer_text(f.call("plugin:window|set_badge_count", {{"count", nullptr}})), "null");

  std::vector<Json> entries;
  // The services log from another process, so the entries may arrive late. The loop gives them up
  // to 200 times 20 ms, about 4 seconds, and stops early once all five are there: two
  // notifications, one reveal and two badge updates.
  for (int i = 0; i < 200; ++i) {
    entries = log_entries(log);
    if (entries.size() >= 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(entries.size(), 5u);
  // One connection calls and signals throughout (the monitor above checks it stays open).
  const Json sender = entries[0]["sender"];
  for (auto& e : entries)
    if (e.contains("sender")) {
      EXPECT_EQ(e["sender"], sender) << e.dump();
      // The bus assigns this name, so it must go before the entries can be compared with fixed
      // JSON.
      e.erase("sender");
    }
  EXPECT_EQ(entries[0], Json::parse(R"({"call":"Notify","app":"Lumenfold","summary":"Upload finished","body":"12 files",
                                        "icon":"com.lumen.fold","hints":{"desktop-entry":"com.lumen.fold"}})"));
  // The summary is sent unchanged, while the body has its markup characters escaped: "&" becomes
  // "&amp;" and "<b>" becomes "&lt;b&gt;".
  EXPECT_EQ(entries[1], Json::parse(R"({"call":"Notify","app":"Lumenfold","summary":"<b>A&B</b>","body":"&lt;img src=x&gt; &amp; &lt;b&gt;",
                                        "icon":"com.lumen.fold","hints":{"desktop-entry":"com.lumen.fold"}})"));
  // The path arrives as a file URI, so the space in the name has to be written as %20.
  EXPECT_EQ(entries[2], Json::parse(R"({"call":"ShowItems","uris":["file:///srv/Shoots/a%20b.jpg"]})"));
  EXPECT_EQ(entries[3], Json::parse(R"({"call":"LauncherEntry","app":"application://com.lumen.fold.desktop","count":4,"visible":true})"));
  EXPECT_EQ(entries[4], Json::parse(R"({"call":"LauncherEntry","app":"application://com.lumen.fold.desktop","count":0,"visible":false})"));
}
