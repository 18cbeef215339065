/*
 * Checks the host around the file commands: which calls are let through, the small modules,
 * events, stores, restart, opening links and folders, and the login entry. Most tests send a
 * command through HostFixture::call and compare its text, then look at the recorded launches,
 * restarts, events or files for side effects. The fixture replaces launching and restarting with
 * recorders; one test builds a bare PlatformHost to run real programs. Several tables run against
 * a single fixture, so their rows depend on the state left by the rows before. Tests that change
 * environment variables unset them again, because those belong to the whole process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app_version.hpp"
#include "common/app_paths.hpp"
#include "host_support.hpp"
#include "platform/desktop.hpp"

using namespace lf;
using namespace lf::test;
using platform::Caller;

TEST(PlatformCalls, RefusedBeforeAnyModuleRuns) {
  HostFixture f;
  // The rows are refused for three different reasons: the command is not granted at all, the
  // window is not the one it is granted to, or the main window is showing a remote page. The
  // answer is the same for all three.
  struct Case {
    std::string name;
    Caller caller;
  } cases[] = {
      {"plugin:os|hostname", HostFixture::main_window()},
      {"plugin:process|exit", HostFixture::main_window()},
      {"plugin:fs|copy_file", HostFixture::main_window()},
      {"plugin:fs|read", HostFixture::main_window()},
      {"plugin:deep-link|get_current", HostFixture::main_window()},
      {"plugin:deep-link|is_registered", HostFixture::main_window()},
      {"plugin:window|set_title", HostFixture::main_window()},
      {"plugin:process|restart", Caller{"other", true, "lumenfold://localhost", ""}},
      {"plugin:process|restart", Caller{"main", false, "https://example.com", ""}},
      {"plugin:opener|open_url", Caller{"main", false, "https://example.com", ""}},
      {"plugin:store|load", Caller{"settings", true, "lumenfold://localhost", ""}},
  };
  for (const auto& c : cases) {
    // Every row gets the same arguments, among them a url and a store path, so open_url and load
    // are not refused for lack of input.
    auto a = f.call(c.name, Json{{"url", "https://x.y"}, {"path", ".settings.dat"}}, c.caller);
    EXPECT_EQ(answer_text(a), "ERR Command " + c.name + " not allowed by ACL") << c.name;
  }
  // The error text alone would not prove that nothing ran, so the effects of restart, open_url and
  // load are checked as well.
  EXPECT_EQ(f.restarts, 0);
  EXPECT_TRUE(f.launches().empty());
  EXPECT_EQ(f.host->stores().find(".settings.dat"), nullptr);
}

TEST(PlatformCalls, SmallModulesAnswer) {
  HostFixture f;
  // Rows run in order on one host: is_maximized answers false, then true after the toggle. join
  // glues its parts and then normalizes, so "/a", "b/", "./c", "../d" become /a/b/c/../d and then
  // /a/b/d. resolve starts again at each absolute part, so "/z" drops "/x" and "y". A leading dot
  // starts a hidden name, not an extension.
  struct Case {
    std::string name;
    Json args;
    std::string answer;
  } cases[] = {
      {"plugin:app|version", {}, Json(std::string(build::app_version)).dump()},
      {"plugin:app|name", {}, "\"Lumenfold\""},
      {"plugin:app|identifier", {}, "\"com.lumen.fold\""},
      {"plugin:os|platform", {}, "\"linux\""},
      {"plugin:os|os_type", {}, "\"linux\""},
      {"plugin:os|family", {}, "\"unix\""},
      {"plugin:os|exe_extension", {}, "\"\""},
      {"plugin:path|resolve_directory", {{"directory", "AppData"}}, Json(f.home / ".config/com.lumen.fold").dump()},
      {"plugin:path|resolve_directory", {{"directory", "AppConfig"}, {"path", "token.json"}},
       Json(f.home / ".config/com.lumen.fold/token.json").dump()},
      {"plugin:path|resolve_directory", {{"directory", "Document"}}, Json(f.home / "Documents").dump()},
      {"plugin:path|resolve_directory", {{"directory", "Nope"}}, "ERR unknown base folder \"Nope\""},
      {"plugin:path|join", {{"paths", {"/a", "b/", "./c", "../d"}}}, "\"/a/b/d\""},
      {"plugin:path|normalize", {{"path", "/a//b/../c/."}}, "\"/a/c\""},
      {"plugin:path|basename", {{"path", "/a/b/IMG_0001.CR3"}, {"ext", ".CR3"}}, "\"IMG_0001\""},
      {"plugin:path|dirname", {{"path", "/a/b/c.txt"}}, "\"/a/b\""},
      {"plugin:path|dirname", {{"path", "/a"}}, "\"/\""},
      {"plugin:path|extname", {{"path", "/a/b.tar.gz"}}, "\"gz\""},
      {"plugin:path|extname", {{"path", "/a/.hidden"}}, "\"\""},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, "false"},
      {"plugin:path|resolve", {{"paths", {"/x", "y", "/z", "w"}}}, "\"/z/w\""},
      {"plugin:path|join", {{"paths", 5}}, "ERR invalid args `paths` for command `join`: invalid type: integer `5`, expected a sequence"},
      {"plugin:updater|check", {}, "ERR Command check not found"},
      {"plugin:menu|append", {}, "ERR Command plugin:menu|append is not available on this platform"},
      {"plugin:tray|new", {}, "ERR Command plugin:tray|new is not available on this platform"},
      {"plugin:image|from_bytes", {}, "ERR Command plugin:image|from_bytes is not available on this platform"},
      {"plugin:notification|create_channel", {},
       "ERR Command plugin:notification|create_channel is not available on this platform"},
      {"plugin:notification|get_active", {}, "[]"},
      {"plugin:auth-session|start", {},
       "ERR The system sign-in sheet is not available on this platform; sign in through the browser"},
      {"plugin:window|is_maximized", {}, "false"},
      {"plugin:window|internal_toggle_maximize", {}, "null"},
      {"plugin:window|is_maximized", {}, "true"},
      {"plugin:window|set_badge_count", {{"count", 3}}, "null"},
      {"plugin:window|set_badge_count", {{"count", nullptr}}, "null"},
      {"plugin:window|title", {}, "\"Lumenfold\""},
      {"plugin:webview|webview_size", {}, "{\"width\":1400,\"height\":900}"},
      {"plugin:resources|close", {{"rid", 999}}, "ERR resource id 999 is invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(f.call(c.name, c.args)), c.answer) << c.name << " " << c.args;
}

TEST(PlatformCalls, EventsReachThePage) {
  HostFixture f;
  // The id in the answer is what unlisten needs further down to remove this listener.
  auto id = f.call("plugin:event|listen", {{"event", "import_progress"}, {"target", "main"}});
  ASSERT_TRUE(id.ok);
  EXPECT_TRUE(f.host->has_listener("import_progress"));
  EXPECT_TRUE(f.call("plugin:event|emit", {{"event", "heartbeat"}, {"payload", {{"n", 1}}}}).ok);
  EXPECT_TRUE(f.call("plugin:event|emit_to", {{"target", "main"}, {"event", "to-main"}}).ok);
  // A target that does not exist is no error for the sender; the event just reaches nobody. The
  // count of two below shows that it was dropped.
  EXPECT_TRUE(f.call("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "lost"}}).ok);
  EXPECT_FALSE(f.call("plugin:event|emit", {{"event", "bad name!"}}).ok);
  auto events = f.sink.events();
  ASSERT_EQ(events.size(), 2u);
  // "heartbeat" has no listener registered, yet it reaches the sink: delivery there does not
  // depend on has_listener.
  EXPECT_EQ(events[0].first, "heartbeat");
  EXPECT_EQ(events[0].second, Json({{"n", 1}}));
  EXPECT_EQ(events[1].first, "to-main");
  EXPECT_TRUE(f.call("plugin:event|unlisten", {{"event", "import_progress"}, {"id", id.value}}).ok);
  EXPECT_FALSE(f.host->has_listener("import_progress"));
}

TEST(PlatformCalls, StoreRoundTripsThroughTheSettingsFile) {
  HostFixture f;
  auto rid = f.call("plugin:store|load", {{"path", ".settings.dat"}, {"options", {{"autoSave", true}, {"defaults", Json::object()}}}});
  ASSERT_TRUE(rid.ok) << rid.error;
  // Loading the same path again gives another handle on the same store, not a second copy of its
  // data.
  auto again = f.call("plugin:store|load", {{"path", ".settings.dat"}});
  ASSERT_TRUE(again.ok);
  // The steps build on each other. `get` answers a pair of value and presence, which is how a key
  // stored as null, [null,true], differs from one that was not set, [null,false]. A `set` without
  // any value is refused and adds no key, so the length stays 2.
  struct Step {
    std::string cmd;
    Json args;
    std::string answer;
  } steps[] = {
      {"get", {{"key", "darkMode"}}, "[null,false]"},
      {"set", {{"key", "darkMode"}, {"value", true}}, "null"},
      {"set", {{"key", "lastFolder"}, {"value", nullptr}}, "null"},
      {"get", {{"key", "darkMode"}}, "[true,true]"},
      {"get", {{"key", "lastFolder"}}, "[null,true]"},
      {"has", {{"key", "lastFolder"}}, "true"},
      {"set", {{"key", "x"}}, "ERR invalid args `value` for command `set`: command set missing required key value"},
      {"length", {}, "2"},
      {"save", {}, "null"},
  };
  for (const auto& s : steps) {
    Json args = s.args;
    // The handle is known only at run time, so it is added to a copy of the step's arguments.
    args["rid"] = rid.value;
    EXPECT_EQ(answer_text(f.call("plugin:store|" + s.cmd, args)), s.answer) << s.cmd << " " << s.args;
  }
  // The second handle sees the same store.
  EXPECT_EQ(answer_text(f.call("plugin:store|get", {{"rid", again.value}, {"key", "darkMode"}})), "[true,true]");
  // The key stored as null is written out too; leaving it out would turn it into an absent key on
  // the next load.
  EXPECT_EQ(read_file(f.home / ".config/com.lumen.fold/.settings.dat"),
            "{\n  \"darkMode\": true,\n  \"lastFolder\": null\n}");
  EXPECT_EQ(answer_text(f.call("plugin:store|load", {{"path", "../escape.dat"}})).rfind("ERR invalid store path", 0), 0u);
  EXPECT_TRUE(f.call("plugin:resources|close", {{"rid", rid.value}}).ok);
  // Closing ends this one handle, and its id is then refused like one that was not handed out.
  EXPECT_EQ(answer_text(f.call("plugin:store|get", {{"rid", rid.value}, {"key", "darkMode"}})),
            "ERR resource id " + rid.value.dump() + " is invalid");
}

TEST(PlatformCalls, StoreOpensOnlyStoreFiles) {
  HostFixture f;
  const std::string dir = f.home / ".config/com.lumen.fold";
  // The application's own files beside the stores; none of them holds a JSON object.
  const std::vector<std::string> own = {"token.json", "credentials.json", "console-history.jsonl",
                                        "frontend_crashes.log", "webview/localstorage.json", "webview/cache/x.dat"};
  // The content is not JSON, so a load that got as far as reading or rewriting one of these files
  // would fail differently or change it.
  for (const auto& name : own) write_file(dir + "/" + name, "not a store");
  const std::string refusal = ": a store file's name ends in .dat or .json and is not one of the application's own files";
  // Covers another spelling of a reserved name ("./token.json"), everything below "webview", an
  // ending with no name before it, and a further suffix after ".dat".
  for (const std::string path : {"token.json", "./token.json", "credentials.json", "console-history.jsonl",
                                 "frontend_crashes.log", "webview", "webview/localstorage.json",
                                 "webview/cache/x.dat", ".dat", "settings.dat.corrupt", "."}) {
    EXPECT_EQ(answer_text(f.call("plugin:store|load", {{"path", path}})),
              "ERR invalid store path " + lf::quoted(path) + refusal)
        << path;
  }
  for (const auto& name : own) EXPECT_EQ(read_file(dir + "/" + name), "not a store") << name;
  // Refusal has to come before the file is opened: treating token.json as a damaged store and
  // moving it aside would lose it for the application.
  EXPECT_FALSE(exists(dir + "/token.json.corrupt"));
  // The reserved names count only directly in the data folder, so "sub/token.json" is accepted.
  // None of these files exists yet, and load succeeds all the same.
  for (const std::string path : {".settings.dat", "shoots.json", "sub/token.json"})
    EXPECT_TRUE(f.call("plugin:store|load", {{"path", path}}).ok) << path;
}

TEST(PlatformCalls, RestartSavesTheStoresFirst) {
  HostFixture f;
  auto rid = f.call("plugin:store|load", {{"path", ".settings.dat"}});
  ASSERT_TRUE(rid.ok);
  ASSERT_TRUE(f.call("plugin:store|set", {{"rid", rid.value}, {"key", "lastUpdateCheck"}, {"value", 5}}).ok);
  // Without autoSave the value is still in memory only. This check makes sure that the file found
  // later was written by the restart.
  EXPECT_FALSE(exists(f.home / ".config/com.lumen.fold/.settings.dat"));
  EXPECT_TRUE(f.call("plugin:process|restart").ok);
  // The fixture's reexec only counts, so the test goes on running and can read the file.
  EXPECT_EQ(f.restarts, 1);
  EXPECT_EQ(read_file(f.home / ".config/com.lumen.fold/.settings.dat"), "{\n  \"lastUpdateCheck\": 5\n}");
}

TEST(PlatformCalls, OpenerAndShellLaunchWithAnArgumentVector) {
  HostFixture f;
  write_file(f.home / "Shoots/a.jpg", "x");
  // Spaces and ";" in a URL stay inside one argument. Schemes are matched in lower case, so
  // "HTTPS" is refused, and so is each request that names a program in `with`. "mailto:a" fails
  // the pattern because `\w+` takes the "a" and the closing `.+` still needs one more character.
  struct Case {
    std::string name;
    Json args;
    std::string answer;
    std::vector<std::string> argv;  // empty: nothing launched
  } cases[] = {
      {"plugin:opener|open_url", {{"url", "https://example.com/a b;rm -rf"}}, "null",
       {"xdg-open", "https://example.com/a b;rm -rf"}},
      {"plugin:opener|open_url", {{"url", "matterport://show/1"}}, "null", {"xdg-open", "matterport://show/1"}},
      {"plugin:opener|open_url", {{"url", "ftp://example.com"}}, "ERR Not allowed to open url ftp://example.com", {}},
      {"plugin:opener|open_url", {{"url", "HTTPS://example.com"}}, "ERR Not allowed to open url HTTPS://example.com", {}},
      {"plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}},
       "ERR Not allowed to open url https://example.com with firefox", {}},
      {"plugin:opener|open_path", {{"path", f.home / "Shoots"}}, "null", {"xdg-open", f.home / "Shoots"}},
      {"plugin:opener|open_path", {{"path", f.home / ".ssh"}}, "ERR Not allowed to open path " + f.home / ".ssh", {}},
      {"plugin:opener|open_path", {{"path", f.home / "Shoots"}, {"with", "nautilus"}},
       "ERR Not allowed to open path " + f.home / "Shoots" + " with nautilus", {}},
      {"plugin:shell|open", {{"path", "mailto:someone@example.com"}}, "null", {"xdg-open", "mailto:someone@example.com"}},
      {"plugin:shell|open", {{"path", "mailto:a"}},
       "ERR Scoped command argument at position 0 was found, but failed regex validation "
       "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+",
       {}},
      {"plugin:shell|open", {{"path", "https://example.com"}, {"with", "sh"}},
       "ERR Not allowed to open https://example.com with sh", {}},
  };
  for (const auto& c : cases) {
    // Launches pile up over the rows, so each row is measured against the count before it.
    const size_t before = f.launches().size();
    EXPECT_EQ(answer_text(f.call(c.name, c.args)), c.answer) << c.name << " " << c.args;
    auto l = f.launches();
    if (c.argv.empty()) {
      EXPECT_EQ(l.size(), before) << c.name;
    } else {
      // Has to be an ASSERT: if nothing was launched, back() on an empty list would be undefined.
      ASSERT_EQ(l.size(), before + 1) << c.name;
      EXPECT_EQ(l.back(), c.argv);
    }
  }
}

TEST(PlatformCalls, RevealShowsAnyPath) {
  HostFixture f;
  // No file manager on a bus here: the folder holding the item is opened.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // The item does not exist, and open_path refuses this folder; reveal takes it all the same, as
  // it shows a place without reading it.
  EXPECT_TRUE(f.call("plugin:opener|reveal_item_in_dir", {{"path", f.home / ".ssh/id_ed25519"}}).ok);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(f.launches().size(), 1u);
  EXPECT_EQ(f.launches()[0], (std::vector<std::string>{"xdg-open", f.home / ".ssh"}));
  // The slashes stay, while other special characters are escaped byte by byte: "ü" is two bytes in
  // UTF-8, hence %C3%BC. A bare "#" would begin a fragment and cut the path short.
  EXPECT_EQ(platform::file_uri("/a b/ü#.jpg"), "file:///a%20b/%C3%BC%23.jpg");
}

TEST(PlatformCalls, AutostartEntryFollowsEnableAndDisable) {
  HostFixture f;
  const std::string entry = f.home / ".config/autostart/com.lumen.fold.desktop";
  EXPECT_EQ(answer_text(f.call("plugin:autostart|is_enabled")), "false");
  EXPECT_EQ(answer_text(f.call("plugin:autostart|enable")), "null");
  EXPECT_EQ(answer_text(f.call("plugin:autostart|is_enabled")), "true");
  const std::string text = read_file(entry);
  // The fixture's program path contains a space, so it has to be quoted as one argument, with
  // --minimized outside the quotes.
  EXPECT_NE(text.find("\nExec=\"/opt/lumen fold/bin/lumenfold\" --minimized\nIcon=com.lumen.fold\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(answer_text(f.call("plugin:autostart|disable")), "null");
  EXPECT_FALSE(exists(entry));
  EXPECT_EQ(answer_text(f.call("plugin:autostart|is_enabled")), "false");
  EXPECT_EQ(answer_text(f.call("plugin:autostart|disable")), "null");  // already off

  // Two layers of escaping apply. Inside quotes a "$" or a quote mark needs a backslash, and the
  // desktop file's string rules double that backslash, so /a$b/x is stored with two before the
  // "$". A "%" would start a field code and is doubled, which needs no quotes.
  struct Case {
    std::string arg;
    std::string exec;
  } quoting[] = {
      {"/usr/bin/lumenfold", "/usr/bin/lumenfold"},
      {"/a b/x", "\"/a b/x\""},
      {"/a$b/x", "\"/a\\\\$b/x\""},
      {"/100%/x", "/100%%/x"},
      {"/a\"b", "\"/a\\\\\"b\""},
  };
  for (const auto& q : quoting) EXPECT_EQ(platform::desktop_exec_argument(q.arg), q.exec) << q.arg;
}

TEST(PlatformCalls, AutostartUsesXdgConfigHome) {
  TempDir cfg;
  // Has to be set before from_environment, which reads it. The options then hold finished paths,
  // so it can be unset at once.
  setenv("XDG_CONFIG_HOME", cfg.path().c_str(), 1);
  App app;
  auto o = platform::HostOptions::from_environment(app);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(o.autostart_dir, cfg / "autostart");
  EXPECT_EQ(o.data_dir, cfg / "com.lumen.fold");
  // The temporary folder starts out empty, so enabling has to create the autostart folder too.
  ASSERT_TRUE(platform::enable_autostart(o.autostart_dir, o.exe_path).ok());
  EXPECT_TRUE(platform::autostart_enabled(o.autostart_dir));
  const std::string text = read_file(cfg / "autostart/com.lumen.fold.desktop");
  EXPECT_NE(text.find("Exec=" + o.exe_path + " --minimized\n"), std::string::npos) << text;
  ASSERT_TRUE(platform::disable_autostart(o.autostart_dir).ok());
  EXPECT_FALSE(platform::autostart_enabled(o.autostart_dir));
}

// A development build's login entry starts the installed program when there is one, never a
// build folder's that may be rebuilt or removed; without one it has only itself to name.
TEST(PlatformCalls, TheLoginStartsTheInstalledProgram) {
  TempDir prefix;
  write_file(prefix / "bin/lumenfold", "#!/bin/sh\n");
  ::chmod((prefix / "bin/lumenfold").c_str(), 0755);
  // Exists but lacks the execute bit, so a test for mere existence would wrongly choose it.
  write_file(prefix / "bin/not-executable", "");
  const std::string self = executable_path();
  // `starts` is the installed path only if that is absolute and an executable file; in the other
  // rows it falls back to the running program.
  const struct {
    std::string installed, starts;
  } cases[] = {
      {prefix / "bin/lumenfold", prefix / "bin/lumenfold"},
      {prefix / "bin/not-executable", self},
      {prefix / "bin/missing", self},
      {"relative/bin/lumenfold", self},
      {"", self},
  };
  for (const auto& c : cases) EXPECT_EQ(program_for_login(c.installed), c.starts) << c.installed;
}

TEST(PlatformCalls, ProgramsGetTheirArgumentsUnchanged) {
  TempDir dir;
  App app;
  platform::HeadlessShellServices shell;
  platform::HostOptions o;
  o.data_dir = dir / "app";
  platform::PlatformHost host(app, shell, o);  // the real launcher: an argument vector, no shell
  const std::string out = dir / "arg.txt";
  // If a shell ever parsed this text, the ";" would end the first command and touch would create
  // the file looked for below.
  const std::string tricky = "https://example.com/a b;touch " + dir.path() + "/pwned $(id)";
  // The shell here is just the program under test. After -c and the script, `out` becomes $0 and
  // `tricky` becomes $1, and the quoted "$1" is printed without being parsed again.
  ASSERT_TRUE(host.launch({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"", out, tricky}).ok());
  // launch does not wait for the program, so this polls for up to 400 times 5 ms, about two
  // seconds. Comparing the size avoids reading a file that is only half written.
  for (int i = 0; i < 400 && !(exists(out) && read_file(out).size() == tricky.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read_file(out), tricky);
  EXPECT_FALSE(exists(dir / "pwned"));
  EXPECT_EQ(host.run_and_wait({"/bin/sh", "-c", "exit 3"}), 3);
  // -1 means that the program could not be started, as distinct from an exit code of its own.
  EXPECT_EQ(host.run_and_wait({"/nonexistent/program"}), -1);
  // launch does not wait for the program to end, but it does report a failed start, with the
  // system's reason.
  auto missing = host.launch({"/nonexistent/program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to start /nonexistent/program: No such file or directory (os error 2)");
}

TEST(PlatformCalls, EveryGrantedCommandIsKnownToItsModule) {
  HostFixture f;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // Walks the permission table itself, so a newly granted command is covered without a change
  // here. The restart command is among them, and the fixture's recorders keep it from restarting
  // the test program.
  for (const auto& [key, entries] : platform::permission_table().allowed) {
    const std::string command = key.substr(key.find('|') + 1);
    // With empty arguments many commands may fail. That is fine: the checks rule out just an
    // unknown command, a missing answer and a refusal by the permission table.
    auto a = f.call(key, Json::object());
    if (key.rfind("plugin:updater|", 0) == 0) {
      EXPECT_EQ(a.error, "Command " + command + " not found") << key;  // answered once the updater registers
      continue;
    }
    EXPECT_NE(a.error, "Command " + command + " not found") << key;
    EXPECT_NE(a.error, "no answer within 20 s") << key;
    EXPECT_EQ(a.error.find("not allowed by ACL"), std::string::npos) << key;
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bool called = false;
  // Modules can be added after the host is built, and this one takes over the prefix that had no
  // module until now. The handler gets the bare command name, "check", without the
  // "plugin:updater|" part.
  f.host->register_module("updater", [&](platform::PlatformHost&, const Caller&, const std::string& cmd, const Json&,
                                         Reply reply) {
    called = cmd == "check";
    reply(Answer::success(nullptr));
  });
  EXPECT_EQ(answer_text(f.call("plugin:updater|check")), "null");
  EXPECT_TRUE(called);
}
