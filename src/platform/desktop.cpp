#include "platform/desktop.hpp"

#include <cerrno>
#include <cstdlib>
#include <gio/gio.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/atomic_write.hpp"
#include "common/os_error.hpp"

namespace lf::platform {

namespace {

std::string session_bus_address() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (a && *a) return a;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && *rt) {
    const std::string sock = std::string(rt) + "/bus";
    struct stat st;
    if (::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + sock;
  }
  return {};
}

// The program's one session-bus connection: opened on first use and held while the program runs,
// so the desktop sees one sender (docks key a launcher badge by it). It is GIO's shared
// connection, the one the window's GtkApplication registers on; no autolaunch is ever tried, and
// losing the bus does not end the program.
GDBusConnection* session_connection(std::string& error) {
  static std::mutex m;
  static GDBusConnection* held = nullptr;
  std::lock_guard lock(m);
  if (!held) {
    if (session_bus_address().empty()) {
      error = "no session bus";
      return nullptr;
    }
    GError* e = nullptr;
    held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!held) {
      error = e ? e->message : "cannot connect to the session bus";
      if (e) g_error_free(e);
      return nullptr;
    }
    g_dbus_connection_set_exit_on_close(held, FALSE);
  }
  if (g_dbus_connection_is_closed(held)) {
    error = "the session bus closed the connection";
    return nullptr;
  }
  return held;
}

struct Bus {
  GDBusConnection* conn = nullptr;
  std::string error;
  Bus() { conn = session_connection(error); }

  // Calls a method; answers the reply (to unref) or the error text.
  Result<GVariant*> call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                         const char* reply_type, int timeout_ms = 3000) {
    if (!conn) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return err(error);
    }
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn, dest, path, iface, method, args,
                                              reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &e);
    if (!r) {
      std::string text = e ? e->message : "D-Bus call failed";
      if (e) g_error_free(e);
      return err(text);
    }
    return r;
  }
};

}  // namespace

bool session_bus_available() { return !session_bus_address().empty(); }

bool notification_service_available() {
  Bus bus;
  auto r = bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                    "GetServerInformation", nullptr, "(ssss)", 2000);
  if (!r) return false;
  g_variant_unref(*r);
  return true;
}

// Whether the server reads markup in a notification's body.
static bool server_reads_body_markup(Bus& bus) {
  auto r = bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                    "GetCapabilities", nullptr, "(as)", 2000);
  if (!r) return false;
  GVariantIter* caps = nullptr;
  const gchar* cap = nullptr;
  bool markup = false;
  g_variant_get(*r, "(as)", &caps);
  while (g_variant_iter_next(caps, "&s", &cap))
    if (std::string_view(cap) == "body-markup") markup = true;
  g_variant_iter_free(caps);
  g_variant_unref(*r);
  return markup;
}

static std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

Result<uint32_t> show_notification(const std::string& title, const std::string& text, const std::string& icon) {
  Bus bus;
  // The body is plain text: a server that reads markup gets it escaped.
  const std::string body = bus.conn && server_reads_body_markup(bus) ? escape_markup(text) : text;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The desktop files the notification under the program's entry and shows its icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppIdentifier));
  const std::string app_icon = icon.empty() ? std::string(kAppIdentifier) : icon;
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Lumenfold", 0u, app_icon.c_str(), title.c_str(), body.c_str(),
                                 &actions, &hints, -1);
  auto r = bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                    "Notify", args, "(u)");
  if (!r) return err("The notification could not be shown: " + r.error());
  guint32 id = 0;
  g_variant_get(*r, "(u)", &id);
  g_variant_unref(*r);
  return static_cast<uint32_t>(id);
}

std::string file_uri(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char ch : absolute_path) {
    if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

Status file_manager_show_items(const std::vector<std::string>& absolute_paths) {
  Bus bus;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : absolute_paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  auto r = bus.call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                    "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr);
  if (!r) return err(r.error());
  g_variant_unref(*r);
  return {};
}

void set_badge_count(std::optional<int64_t> count) {
  Bus bus;
  if (!bus.conn) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value() && *count > 0));
  g_dbus_connection_emit_signal(bus.conn, nullptr, "/com/lumen/fold/launcher", "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", "application://com.lumen.fold.desktop", &props),
                                nullptr);
}

std::string desktop_exec_argument(const std::string& arg) {
  // Quoting of the Exec key, then the escapes of a string value.
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needs = arg.empty();
  for (char ch : arg)
    if (reserved.find(ch) != std::string::npos) needs = true;
  if (needs) {
    quoted += '"';
    for (char ch : arg) {
      if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
      quoted += ch;
    }
    quoted += '"';
  } else {
    quoted = arg;
  }
  std::string out;
  for (char ch : quoted) {
    if (ch == '%') out += "%%";
    else if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\t') out += "\\t";
    else if (ch == '\r') out += "\\r";
    else out += ch;
  }
  return out;
}

std::string autostart_entry_path(const std::string& autostart_dir) {
  return autostart_dir + "/" + kAppIdentifier + ".desktop";
}

std::string autostart_entry_text(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lumenfold\n"
         "Exec=" +
         desktop_exec_argument(exe) +
         " --minimized\n"
         "Icon=" +
         kAppIdentifier +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status enable_autostart(const std::string& autostart_dir, const std::string& exe) {
  if (exe.empty() || exe[0] != '/') return err("The program's own path is unknown, so it cannot start at login");
  if (auto made = create_dirs(autostart_dir, 0700); !made) return made;
  return write_file_atomic(autostart_entry_path(autostart_dir), autostart_entry_text(exe), 0644);
}

Status disable_autostart(const std::string& autostart_dir) {
  if (::unlink(autostart_entry_path(autostart_dir).c_str()) != 0 && errno != ENOENT) return err(last_os_error());
  return {};
}

bool autostart_enabled(const std::string& autostart_dir) {
  struct stat st;
  return ::stat(autostart_entry_path(autostart_dir).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace lf::platform
