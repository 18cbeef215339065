// The modules that need no disk or D-Bus work: app, os, path, event, resources, process,
// window, webview, dialog and store.
#include <cstdlib>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "app_version.hpp"
#include "common/xdg_dirs.hpp"
#include "platform/desktop.hpp"
#include "platform/glob.hpp"
#include "platform/modules.hpp"

namespace lf::platform::modules {

namespace {

// Lets a page hold a store by resource id. Ownership is shared, so the store lives at least as
// long as the handle, and several handles may refer to one store.
struct StoreHandle : Resource {
  std::shared_ptr<Store> store;
  explicit StoreHandle(std::shared_ptr<Store> s) : store(std::move(s)) {}
};

std::string invalid_rid_text(uint64_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

// Lexical normalisation: "." and repeated "/" vanish, ".." folds into its parent.
std::string normalize_path(const std::string& p) {
  // An absolute path cannot climb above its root, so "/a/../../b" gives "/b", while a relative one
  // keeps the surplus: "a/../../b" gives "../b". The disk is not consulted, so symbolic links are
  // not followed.
  const bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> out;
  for (auto c : path_components(p)) {
    if (c == "..") {
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!abs) out.emplace_back("..");
    } else {
      out.emplace_back(c);
    }
  }
  std::string s = abs ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) s += (i ? "/" : "") + out[i];
  // A relative path that folds away completely, such as "a/..", becomes "." instead of an empty
  // text.
  if (s.empty()) s = ".";
  return s;
}

std::string base_name(const std::string& p) {
  auto comps = path_components(p);
  return comps.empty() ? std::string() : std::string(comps.back());
}

// The first variable that is set and not empty decides, even if it yields no tag. "de_DE.UTF-8"
// becomes "de-DE"; "C.UTF-8" is cut to "C" and answers empty without trying the later variables.
std::string locale_tag() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s = v;
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty()) return {};
    for (auto& ch : s)
      if (ch == '_') ch = '-';
    return s;
  }
  return {};
}

bool valid_event_name(const std::string& e) {
  if (e.empty()) return false;
  // The cast matters: isalnum is undefined for negative values, which bytes above 127 can be in a
  // signed char.
  for (char ch : e)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '/' || ch == ':' || ch == '_'))
      return false;
  return true;
}

}  // namespace

// Three application names share the one data directory. An unknown name is an error, not a
// fallback folder.
Result<std::string> base_directory(const PlatformHost& host, const std::string& name) {
  const auto& o = host.options();
  if (name == "Home") return o.vars.home;
  if (name == "AppData" || name == "AppConfig" || name == "AppLocalData") return o.data_dir;
  if (name == "Resource") return o.resource_dir;
  if (name == "Document") return o.vars.document;
  if (name == "Download") return o.vars.download;
  if (name == "Desktop") return xdg_user_dir("DESKTOP", "Desktop");
  if (name == "Temp") {
    // A relative or empty TMPDIR is ignored in favour of "/tmp", so the answer is an absolute
    // path.
    const char* t = std::getenv("TMPDIR");
    return std::string(t && t[0] == '/' ? t : "/tmp");
  }
  return err("unknown base folder " + lf::quoted(name));
}

void app(const Ctx& c) {
  const std::string& cmd = c.command;
  if (cmd == "name") return c.ok("Lumenfold");
  if (cmd == "version" || cmd == "shell_version") return c.ok(std::string(build::app_version));
  if (cmd == "identifier") return c.ok("com.lumen.fold");
  if (cmd == "bundle_type") return c.ok(nullptr);
  // The "app:" prefix is part of the registered name, so removal below must add the same prefix to
  // find the listener.
  if (cmd == "register_listener") {
    auto ev = c.args.text("event");
    if (!ev) return c.fail(ev.error());
    return c.ok(c.host.add_listener("app:" + *ev, c.caller.window_label));
  }
  if (cmd == "remove_listener") {
    auto ev = c.args.text("event");
    if (!ev) return c.fail(ev.error());
    auto id = c.args.u64("id");
    if (!id) return c.fail(id.error());
    c.host.remove_listener("app:" + *ev, *id);
    return c.ok();
  }
  c.fail(unknown_command_text(cmd));
}

void os(const Ctx& c) {
  const std::string& cmd = c.command;
  // Zeroed first, so the text fields read as empty strings if uname fails.
  struct utsname u {};
  ::uname(&u);
  if (cmd == "platform" || cmd == "os_type") return c.ok("linux");
  if (cmd == "family") return c.ok("unix");
  if (cmd == "arch") return c.ok(std::string(u.machine));
  if (cmd == "exe_extension") return c.ok("");
  // This is the kernel release, not the version of the distribution.
  if (cmd == "version") return c.ok(std::string(u.release));
  if (cmd == "locale") {
    const std::string tag = locale_tag();
    return tag.empty() ? c.ok(nullptr) : c.ok(tag);
  }
  c.fail(unknown_command_text(cmd));
}

void path(const Ctx& c) {
  const std::string& cmd = c.command;
  if (cmd == "resolve_directory") {
    auto dir = c.args.text("directory");
    if (!dir) return c.fail(dir.error());
    auto base = base_directory(c.host, *dir);
    if (!base) return c.fail(base.error());
    auto rel = c.args.opt_text("path");
    if (!rel) return c.fail(rel.error());
    // Without a relative part the base comes back exactly as configured. With one, even a leading
    // "/" stays below the base: "/x" under "/home/u" gives "/home/u/x".
    return c.ok(rel->empty() ? *base : normalize_path(*base + "/" + *rel));
  }
  if (cmd == "join" || cmd == "resolve") {
    auto parts = c.args.texts("paths");
    if (!parts) return c.fail(parts.error());
    std::string joined;
    if (cmd == "join") {
      // A later absolute part does not restart the path here, unlike in resolve: "a", "", "/b"
      // becomes "a//b" and normalises to "a/b". Nothing but empty parts gives ".".
      for (const auto& p : *parts) {
        if (p.empty()) continue;
        joined += joined.empty() ? p : "/" + p;
      }
      return c.ok(normalize_path(joined));
    }
    // Walks from the right and stops at the first absolute part, since anything left of it cannot
    // matter: "/a", "/b", "c" gives "/b/c".
    for (auto it = parts->rbegin(); it != parts->rend(); ++it) {
      if (it->empty()) continue;
      joined = joined.empty() ? *it : *it + "/" + joined;
      if ((*it)[0] == '/') break;
    }
    // Still relative, so it is placed under the working directory. With a null buffer getcwd
    // allocates the text, which is why it is freed here; if it fails, "/" stands in and
    // normalising folds the doubled slash.
    if (joined.empty() || joined[0] != '/') {
      char* cwd = ::getcwd(nullptr, 0);
      joined = std::string(cwd ? cwd : "/") + (joined.empty() ? "" : "/" + joined);
      std::free(cwd);
    }
    return c.ok(normalize_path(joined));
  }
  // The remaining commands share this argument, and it is read before the command is recognised,
  // so an unknown command can answer an argument error first.
  auto p = c.args.text("path");
  if (!p) return c.fail(p.error());
  if (cmd == "normalize") return c.ok(normalize_path(*p));
  if (cmd == "is_absolute") return c.ok(!p->empty() && (*p)[0] == '/');
  if (cmd == "basename") {
    std::string b = base_name(*p);
    auto ext = c.args.opt_text("ext");
    if (!ext) return c.fail(ext.error());
    // The suffix must be shorter than the name: "a.txt" with ".txt" gives "a", but a file called
    // just ".txt" keeps its name.
    if (!ext->empty() && b.size() > ext->size() && b.compare(b.size() - ext->size(), ext->size(), *ext) == 0)
      b.resize(b.size() - ext->size());
    return c.ok(b);
  }
  if (cmd == "dirname") {
    // Normalising first removes a trailing slash, so "a/b/" gives "a". A name without a slash
    // gives ".", and "/x" gives "/".
    const std::string n = normalize_path(*p);
    const auto slash = n.find_last_of('/');
    if (slash == std::string::npos) return c.ok(".");
    return c.ok(slash == 0 ? std::string("/") : n.substr(0, slash));
  }
  if (cmd == "extname") {
    const std::string b = base_name(*p);
    const auto dot = b.find_last_of('.');
    // The extension comes without its dot: "a.tar.gz" gives "gz". A leading dot marks a hidden
    // file, not an extension, so ".profile" gives an empty text.
    return c.ok(dot == std::string::npos || dot == 0 ? std::string() : b.substr(dot + 1));
  }
  c.fail(unknown_command_text(cmd));
}

void event(const Ctx& c) {
  const std::string& cmd = c.command;
  auto ev = c.args.text("event");
  if (!ev) return c.fail(ev.error());
  if (!valid_event_name(*ev))
    return c.fail(c.args.invalid("event", "an event name holds only letters, digits, \"-\", \"/\", \":\" and \"_\""));
  if (cmd == "listen") {
    // The target may be a label text or an object with a "label" text; anything else quietly falls
    // back to the calling window. emit_to below refuses such a target instead.
    const Json target = c.args.value("target");
    std::string label = target.is_string() ? target.get<std::string>() : c.caller.window_label;
    if (target.is_object() && target.contains("label") && target["label"].is_string())
      label = target["label"].get<std::string>();
    return c.ok(c.host.add_listener(*ev, label));
  }
  if (cmd == "unlisten") {
    auto id = c.args.u64("id");
    if (!id) return c.fail(id.error());
    c.host.remove_listener(*ev, *id);
    return c.ok();
  }
  if (cmd == "emit") {
    c.host.app().emit(*ev, c.args.value("payload"));
    return c.ok();
  }
  if (cmd == "emit_to") {
    const Json target = c.args.value("target");
    std::string label;
    if (target.is_string()) label = target.get<std::string>();
    else if (target.is_object() && target.contains("label") && target["label"].is_string())
      label = target["label"].get<std::string>();
    else return c.fail(c.args.invalid("target", invalid_type(target, "a window label")));
    // The one window is "main"; an event for any other target reaches no page.
    if (label == "main") c.host.app().emit(*ev, c.args.value("payload"));
    return c.ok();
  }
  c.fail(unknown_command_text(cmd));
}

void resources(const Ctx& c) {
  if (c.command != "close") return c.fail(unknown_command_text(c.command));
  auto rid = c.args.u64("rid");
  if (!rid) return c.fail(rid.error());
  // The host reports whether it closed anything under this id; a false result is answered as an
  // invalid id.
  if (!c.host.close_resource(*rid)) return c.fail(invalid_rid_text(*rid));
  c.ok();
}

void process(const Ctx& c) {
  if (c.command != "restart") return c.fail(unknown_command_text(c.command));
  // Shutdown comes before the program is started again. An error from reexec is therefore answered
  // by a host that has already been shut down.
  c.host.shutdown();
  auto r = c.host.reexec();
  if (!r) return c.fail(r.error());
  c.ok();
}

void window(const Ctx& c) {
  const std::string& cmd = c.command;
  auto label = c.args.opt_text("label", c.caller.window_label);
  if (!label) return c.fail(label.error());
  if (cmd == "set_badge_count") {
    // Null means no count and is passed on as an empty optional. Integers are accepted, but a
    // number such as 3.0 is held as floating point and refused. The label plays no part in this
    // command.
    const Json v = c.args.value("count");
    if (!v.is_null() && !v.is_number_integer())
      return c.fail(c.args.invalid("count", invalid_type(v, "i64")));
    set_badge_count(v.is_null() ? std::optional<int64_t>() : std::optional<int64_t>(v.get<int64_t>()));
    return c.ok();
  }
  if (cmd == "internal_toggle_maximize") return c.answer(Answer::from(c.host.shell().toggle_maximize(*label)));
  // Other commands go to the shell by name, so recognising them is left to window_query.
  c.answer(Answer::from(c.host.shell().window_query(*label, cmd, c.args.raw())));
}

void webview(const Ctx& c) {
  const std::string& cmd = c.command;
  auto label = c.args.opt_text("label", c.caller.window_label);
  if (!label) return c.fail(label.error());
  if (cmd == "internal_toggle_devtools") {
    // The development option is checked before the shell is asked, so other builds answer this
    // error whatever the label.
    if (!c.host.options().development) return c.fail("Developer tools are not available in this build");
    return c.answer(Answer::from(c.host.shell().toggle_devtools(*label)));
  }
  c.answer(Answer::from(c.host.shell().webview_query(*label, cmd)));
}

// File and message dialogs answer later, from a callback. This function returns without replying
// once one has been handed to the shell, and replies at once only for errors.
void dialog(const Ctx& c) {
  const std::string& cmd = c.command;
  if (cmd == "open" || cmd == "save") {
    auto opts = c.args.object("options");
    if (!opts) return c.fail(opts.error());
    FileDialogRequest req;
    req.save = cmd == "save";
    auto title = opts->opt_text("title");
    auto dir = opts->opt_bool("directory", false);
    auto multiple = opts->opt_bool("multiple", false);
    auto recursive = opts->opt_bool("recursive", false);
    auto def = opts->opt_text("defaultPath");
    if (!title) return c.fail(title.error());
    if (!dir) return c.fail(dir.error());
    if (!multiple) return c.fail(multiple.error());
    if (!recursive) return c.fail(recursive.error());
    if (!def) return c.fail(def.error());
    req.title = *title;
    // A save dialog ignores both flags, so its result below is a single path or null, never an
    // array.
    req.directory = !req.save && *dir;
    req.multiple = !req.save && *multiple;
    req.default_path = *def;
    const Json filters = opts->value("filters");
    // Filters are read leniently: entries that are not objects and extensions that are not text
    // are dropped, and a missing name stays empty, without failing the call.
    if (filters.is_array()) {
      for (const auto& f : filters) {
        if (!f.is_object()) continue;
        DialogFilter df;
        if (f.contains("name") && f["name"].is_string()) df.name = f["name"].get<std::string>();
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& e : f["extensions"])
            if (e.is_string()) df.extensions.push_back(e.get<std::string>());
        req.filters.push_back(std::move(df));
      }
    }
    // The callback may run after this call has ended, so it holds a host pointer and a copy of the
    // reply, not the context. The host must outlive the open dialog.
    PlatformHost* host = &c.host;
    c.host.shell().file_dialog(
        c.caller.window_label, req,
        [host, req, rec = *recursive, reply = c.reply](std::vector<std::string> picked) {
          for (const auto& p : picked) {
            struct stat st;
            // A folder dialog needs no look at the disk. Otherwise stat decides, and a save target
            // that does not exist yet counts as a file.
            const bool is_dir = req.directory || (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            host->picked().add(p, is_dir, rec);
          }
          // Picks are recorded with the host before any reply goes out. Cancelling answers null;
          // with `multiple` even one pick comes back as an array, otherwise as plain text.
          if (picked.empty()) return reply(Answer::success(nullptr));
          if (req.multiple) {
            Json arr = Json::array();
            for (const auto& p : picked) arr.push_back(p);
            return reply(Answer::success(std::move(arr)));
          }
          reply(Answer::success(picked.front()));
        });
    return;
  }
  if (cmd == "message" || cmd == "ask" || cmd == "confirm") {
    MessageDialogRequest req;
    auto msg = c.args.text("message");
    if (!msg) return c.fail(msg.error());
    req.message = *msg;
    auto title = c.args.opt_text("title");
    auto kind = c.args.opt_text("kind", "info");
    if (!title) return c.fail(title.error());
    if (!kind) return c.fail(kind.error());
    req.title = *title;
    req.kind = *kind;
    req.buttons = cmd == "message" ? MessageButtons::Ok : cmd == "ask" ? MessageButtons::YesNo : MessageButtons::OkCancel;
    // The default labels follow the command: Yes and No for ask, Ok and Cancel for confirm. A
    // message has one button, so its cancel label is cleared below.
    auto ok_label = c.args.opt_text("okLabel", cmd == "ask" ? "Yes" : "Ok");
    auto cancel_label = c.args.opt_text("cancelLabel", cmd == "ask" ? "No" : "Cancel");
    if (!ok_label) return c.fail(ok_label.error());
    if (!cancel_label) return c.fail(cancel_label.error());
    req.ok_label = *ok_label;
    req.cancel_label = cmd == "message" ? std::string() : *cancel_label;
    const bool is_message = cmd == "message";
    // A message answers null however it was closed; ask and confirm answer the boolean. The flag
    // is copied because `cmd` refers into the context.
    c.host.shell().message_dialog(c.caller.window_label, req, [is_message, reply = c.reply](bool yes) {
      reply(is_message ? Answer::success(nullptr) : Answer::success(yes));
    });
    return;
  }
  c.fail(unknown_command_text(cmd));
}

void store(const Ctx& c) {
  const std::string& cmd = c.command;
  // Each call registers a new resource, so loading the same path twice gives the page two ids,
  // each to be closed by itself.
  auto handle_for = [&](std::shared_ptr<Store> s) { return c.host.add_resource(std::make_shared<StoreHandle>(s)); };
  if (cmd == "load") {
    auto p = c.args.text("path");
    if (!p) return c.fail(p.error());
    auto opts = c.args.object("options");
    if (!opts) return c.fail(opts.error());
    const Json auto_save = opts->value("autoSave");
    // A missing autoSave means on, and a boolean is taken as given. Any number turns it on, even
    // 0; text, arrays and objects turn it off.
    const bool on = auto_save.is_null() || (auto_save.is_boolean() ? auto_save.get<bool>() : auto_save.is_number());
    const Json defaults = opts->value("defaults");
    auto s = c.host.stores().load(*p, on, defaults.is_object() ? defaults : Json::object());
    if (!s) return c.fail(s.error());
    return c.ok(handle_for(*s));
  }
  if (cmd == "get_store") {
    auto p = c.args.text("path");
    if (!p) return c.fail(p.error());
    auto s = c.host.stores().find(*p);
    // A store that is not found is a null answer, not an error, so a page can test for it.
    return s ? c.ok(handle_for(s)) : c.ok(nullptr);
  }
  // From here on each command works on a handle from load or get_store, and the id is checked
  // before the command name.
  auto rid = c.args.u64("rid");
  if (!rid) return c.fail(rid.error());
  auto h = c.host.resource<StoreHandle>(*rid);
  if (!h) return c.fail(invalid_rid_text(*rid));
  Store& s = *h->store;
  if (cmd == "get" || cmd == "has" || cmd == "delete" || cmd == "set") {
    auto key = c.args.text("key");
    if (!key) return c.fail(key.error());
    if (cmd == "get") {
      auto v = s.get(*key);
      // The second element separates a stored null, [null, true], from a missing key, [null,
      // false].
      return c.ok(v ? Json::array({*v, true}) : Json::array({nullptr, false}));
    }
    if (cmd == "has") return c.ok(s.has(*key));
    if (cmd == "delete") return c.ok(s.remove(*key));
    // Presence is tested on the raw arguments so that an explicit null can be stored while a call
    // that leaves "value" out is refused.
    if (!c.args.raw().is_object() || !c.args.raw().contains("value"))
      return c.fail(c.args.invalid("value", "command set missing required key value"));
    s.set(*key, c.args.value("value"));
    return c.ok();
  }
  // The comma runs the store call first and then returns the empty success answer.
  if (cmd == "clear") return s.clear(), c.ok();
  if (cmd == "reset") return s.reset(), c.ok();
  if (cmd == "keys") return c.ok(s.keys());
  if (cmd == "values") return c.ok(s.values());
  if (cmd == "entries") return c.ok(s.entries());
  if (cmd == "length") return c.ok(s.length());
  // Unlike clear and reset, reload and save have a result of their own, which is turned into the
  // answer.
  if (cmd == "reload") return c.answer(Answer::from(s.reload()));
  if (cmd == "save") return c.answer(Answer::from(s.save()));
  c.fail(unknown_command_text(cmd));
}

}  // namespace lf::platform::modules
