// The modules that hand work to the desktop: opener, shell, notification, autostart.
#include <cstdlib>
#include <unistd.h>

#include "platform/desktop.hpp"
#include "platform/glob.hpp"
#include "platform/modules.hpp"

namespace lf::platform::modules {

namespace {

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return rebuild_path(p);
  char* cwd = ::getcwd(nullptr, 0);
  std::string out = rebuild_path(std::string(cwd ? cwd : "/") + "/" + p);
  std::free(cwd);
  return out;
}

void reply_status(const Ctx& c, const Status& s) { c.answer(Answer::from(s)); }

}  // namespace

void opener(const Ctx& c) {
  const std::string& cmd = c.command;
  auto with = c.args.opt_text("with");
  if (!with) return c.fail(with.error());
  if (cmd == "open_url") {
    auto url = c.args.text("url");
    if (!url) return c.fail(url.error());
    if (auto ok = check_open_url(*url, *with, c.grant); !ok) return c.fail(ok.error());
    return reply_status(c, c.host.launch({"xdg-open", *url}));
  }
  if (cmd == "open_path") {
    auto p = c.args.path("path");
    if (!p) return c.fail(p.error());
    if (auto ok = check_open_path(*p, *with, c.grant, c.host.options().vars); !ok) return c.fail(ok.error());
    return reply_status(c, c.host.launch({"xdg-open", *p}));
  }
  if (cmd == "reveal_item_in_dir") {
    std::vector<std::string> paths;
    if (c.args.has("paths")) {
      auto ps = c.args.paths("paths");
      if (!ps) return c.fail(ps.error());
      paths = *ps;
    } else {
      auto p = c.args.path("path");
      if (!p) return c.fail(p.error());
      paths.push_back(*p);
    }
    if (paths.empty()) return c.ok();
    for (auto& p : paths) p = absolute(p);
    if (file_manager_show_items(paths).ok()) return c.ok();
    // No file manager on the bus: open the folder holding the first item instead.
    const auto slash = paths[0].find_last_of('/');
    const std::string folder = slash == 0 ? "/" : paths[0].substr(0, slash);
    return reply_status(c, c.host.launch({"xdg-open", folder}));
  }
  c.fail(unknown_command_text(cmd));
}

void shell(const Ctx& c) {
  if (c.command != "open") return c.fail(unknown_command_text(c.command));
  auto p = c.args.path("path");
  if (!p) return c.fail(p.error());
  if (auto ok = check_shell_open(*p); !ok) return c.fail(ok.error());
  auto with = c.args.opt_text("with");
  if (!with) return c.fail(with.error());
  // The page may not choose which program runs.
  if (!with->empty()) return c.fail("Not allowed to open " + *p + " with " + *with);
  reply_status(c, c.host.launch({"xdg-open", *p}));
}

void notification(const Ctx& c) {
  const std::string& cmd = c.command;
  auto state = [] { return notification_service_available() ? "granted" : "denied"; };
  if (cmd == "is_permission_granted") return c.ok(notification_service_available());
  if (cmd == "permission_state" || cmd == "request_permission") return c.ok(state());
  if (cmd == "check_permissions") return c.ok(Json{{"display", state()}});
  auto show_one = [](const CallArgs& o) -> Status {
    auto title = o.text("title");
    if (!title) return err(title.error());
    auto body = o.opt_text("body");
    if (!body) return err(body.error());
    auto icon = o.opt_text("icon");
    if (!icon) return err(icon.error());
    auto id = show_notification(*title, *body, *icon);
    if (!id) return err(id.error());
    return {};
  };
  if (cmd == "notify" || cmd == "show") {
    auto o = c.args.object("options");
    if (!o) return c.fail(o.error());
    return reply_status(c, show_one(c.args.has("options") ? *o : c.args));
  }
  if (cmd == "batch") {
    const Json list = c.args.value("notifications");
    if (!list.is_array()) return c.fail(c.args.invalid("notifications", invalid_type(list, "a sequence")));
    for (const auto& n : list)
      if (auto s = show_one(CallArgs(n, cmd)); !s) return c.fail(s.error());
    return c.ok();
  }
  if (cmd == "get_active" || cmd == "get_pending") return c.ok(Json::array());
  if (cmd == "cancel" || cmd == "remove_active") return c.ok();
  if (cmd == "create_channel" || cmd == "delete_channel" || cmd == "list_channels" ||
      cmd == "register_action_types" || cmd == "register_listener")
    return c.fail(not_available_text("plugin:notification|" + cmd));
  c.fail(unknown_command_text(cmd));
}

void autostart(const Ctx& c) {
  const auto& o = c.host.options();
  if (c.command == "enable") return reply_status(c, enable_autostart(o.autostart_dir, o.exe_path));
  if (c.command == "disable") return reply_status(c, disable_autostart(o.autostart_dir));
  if (c.command == "is_enabled") return c.ok(autostart_enabled(o.autostart_dir));
  c.fail(unknown_command_text(c.command));
}

}  // namespace lf::platform::modules
