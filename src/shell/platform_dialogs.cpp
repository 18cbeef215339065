/*
 * Carries out dialog, window and webview requests on GTK and WebKit objects. A dialog call returns
 * once the dialog is shown; its callback travels on the heap through the signal's data pointer,
 * and the response handler runs it and frees it. Queries answer at once with JSON. GTK measures in
 * logical units, so sizes and positions are multiplied by the scale factor and come out in device
 * pixels.
 */
#include "shell/platform_dialogs.hpp"

#include <cctype>
#include <memory>

#include "common/ascii.hpp"

namespace lf::shell {

namespace {

struct FileDone {
  std::function<void(std::vector<std::string>)> done;
};

struct MessageDone {
  std::function<void(bool)> done;
};

// Takes over the FileDone allocated in `file_dialog`, so it must run only once per dialog. Any
// response but accept, such as Cancel or closing the dialog, hands `done` an empty list.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileDone> d(static_cast<FileDone*>(data));
  std::vector<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Both the list and the names in it belong to the caller, so each name is freed before the
    // list nodes are.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = names; l; l = l->next) {
      picked.emplace_back(static_cast<const char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(names);
  }
  // A native chooser is not owned by GTK's list of windows; this drops the reference received when
  // it was created.
  g_object_unref(dialog);
  d->done(std::move(picked));
}

// Only the OK button gives true; Cancel, Escape and closing the window give false. The box is
// destroyed before `done` runs, so the callback must not rely on it.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageDone> d(static_cast<MessageDone*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  d->done(response == GTK_RESPONSE_OK);
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and a plain char outside ASCII can be
  // negative, hence the cast to unsigned char.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json point_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// No monitor gives JSON null, and so does a missing model name. A monitor of 1920 by 1080 logical
// units at factor 2 is reported as 3840 by 2160.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(g.width * scale, g.height * scale)},
              {"position", point_json(g.x * scale, g.y * scale)},
              {"scaleFactor", static_cast<double>(scale)}};
}

}  // namespace

void GtkShellServices::file_dialog(const std::string& window_label, const platform::FileDialogRequest& r,
                                   std::function<void(std::vector<std::string>)> done) {
  GtkWindow* parent = window_for_(window_label);
  const GtkFileChooserAction action = r.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* n = gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(), parent, action,
                                                        r.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(n);
  // Choosing several files has no meaning when saving, so `multiple` is ignored there.
  gtk_file_chooser_set_select_multiple(chooser, r.multiple && !r.save);
  if (r.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!r.default_path.empty()) {
    const std::string& p = r.default_path;
    // An existing folder is opened itself. Otherwise `/photos/out.jpg` opens `/photos`, and a save
    // dialog also proposes `out.jpg` as the name. A bare `out.jpg` has no folder to open, so it
    // matters only for saving.
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (p.find('/') != std::string::npos) {
      gchar* dir = g_path_get_dirname(p.c_str());
      gchar* base = g_path_get_basename(p.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      if (r.save) gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else if (r.save) {
      gtk_file_chooser_set_current_name(chooser, p.c_str());
    }
  }
  for (const auto& f : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Without this case `*` would become the pattern `*.*`, which hides names that have no dot.
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Camera cards mix "IMG_0001.CR3" and "img_0001.cr3": both spellings match.
      gtk_file_filter_add_pattern(filter, ("*." + ascii_lower(ext)).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper(ext)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Connected before the dialog is shown; from here the handler owns the FileDone.
  g_signal_connect(n, "response", G_CALLBACK(on_file_response), new FileDone{std::move(done)});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(n), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(n));
}

void GtkShellServices::message_dialog(const std::string& window_label, const platform::MessageDialogRequest& r,
                                      std::function<void(bool)> done) {
  GtkWindow* parent = window_for_(window_label);
  // An error or warning keeps its icon whatever the buttons are. For other kinds the buttons
  // decide: a lone OK is a notice, a choice is a question.
  const GtkMessageType type = r.kind == "error"     ? GTK_MESSAGE_ERROR
                              : r.kind == "warning" ? GTK_MESSAGE_WARNING
                              : r.buttons == platform::MessageButtons::Ok ? GTK_MESSAGE_INFO
                                                                         : GTK_MESSAGE_QUESTION;
  // The message is passed as an argument to `%s`, so a percent sign in it is not read as a format.
  // The box starts without buttons because the labels come from the request.
  GtkWidget* d = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        type, GTK_BUTTONS_NONE, "%s", r.message.c_str());
  if (!r.title.empty()) gtk_window_set_title(GTK_WINDOW(d), r.title.c_str());
  if (r.buttons != platform::MessageButtons::Ok)
    gtk_dialog_add_button(GTK_DIALOG(d), r.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), r.ok_label.empty() ? "Ok" : r.ok_label.c_str(), GTK_RESPONSE_OK);
  // Makes OK the button that Enter activates.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  g_signal_connect(d, "response", G_CALLBACK(on_message_response), new MessageDone{std::move(done)});
  gtk_widget_show_all(d);
}

Result<Json> GtkShellServices::window_query(const std::string& label, const std::string& q, const Json& args) {
  // Needs no window and is answered before the lookup. Every other query, even an unknown one,
  // first fails with "window not found" when the label has no window.
  if (q == "get_all_windows") return Json::array({"main"});
  GtkWindow* w = window_for_(label);
  if (!w) return err("window not found");
  GtkWidget* widget = GTK_WIDGET(w);
  GdkWindow* gw = gtk_widget_get_window(widget);
  // An unrealized window has no GdkWindow. Its state then counts as zero, so minimized, fullscreen
  // and always-on-top read false, and the queries based on `gw` below answer zeros or null.
  const GdkWindowState state = gw ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (q == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(w)));
  if (q == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (q == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (q == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (q == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(w)));
  if (q == "is_visible") return Json(static_cast<bool>(gtk_widget_is_visible(widget)));
  if (q == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(w)));
  // GTK 3 has no separate property for maximizing, so that answer follows resizable.
  if (q == "is_resizable" || q == "is_maximizable") return Json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (q == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(w)));
  if (q == "is_minimizable") return Json(true);
  if (q == "is_enabled") return Json(static_cast<bool>(gtk_widget_is_sensitive(widget)));
  if (q == "title") {
    const char* t = gtk_window_get_title(w);
    return Json(t ? t : "");
  }
  if (q == "theme") {
    // g_object_get writes a whole gboolean, which is an int; a C++ bool here would be overrun.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  if (q == "scale_factor") return Json(static_cast<double>(scale));
  if (q == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return size_json(width * scale, height * scale);
  }
  if (q == "outer_size" || q == "outer_position") {
    GdkRectangle r{0, 0, 0, 0};
    // The frame extents include the title bar and borders drawn by the window manager, which the
    // inner size leaves out.
    if (gw) gdk_window_get_frame_extents(gw, &r);
    return q == "outer_size" ? size_json(r.width * scale, r.height * scale) : point_json(r.x * scale, r.y * scale);
  }
  if (q == "inner_position") {
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (q == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    int x = 0, y = 0;
    if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (q == "current_monitor") return monitor_json(gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr);
  if (q == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor, as under Wayland; the first one stands in, and null
    // is left for a display with none.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return monitor_json(m);
  }
  if (q == "monitor_from_point") {
    // A missing or non-numeric coordinate counts as 0. The point comes in device pixels and is
    // divided back to logical units: 3001 at factor 2 becomes 1500. Outside all monitors, GDK
    // picks a nearby one.
    const int x = args.contains("x") && args["x"].is_number() ? args["x"].get<int>() : 0;
    const int y = args.contains("y") && args["y"].is_number() ? args["y"].get<int>() : 0;
    return monitor_json(gdk_display_get_monitor_at_point(display, x / scale, y / scale));
  }
  if (q == "available_monitors") {
    Json out = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  }
  return err("Command " + q + " not found");
}

Status GtkShellServices::toggle_maximize(const std::string& label) {
  GtkWindow* w = window_for_(label);
  if (!w) return err("window not found");
  // The window manager carries out the change, so the new state may show only after this call has
  // returned.
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
  return {};
}

Result<Json> GtkShellServices::webview_query(const std::string& label, const std::string& q) {
  // Needs no view, so it is answered before the lookup.
  if (q == "get_all_webviews") return Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}});
  WebKitWebView* v = view_for_(label);
  if (!v) return err("webview not found");
  GtkAllocation a;
  // The allocation is in logical units: a view 1200 wide at factor 2 is reported as 2400.
  gtk_widget_get_allocation(GTK_WIDGET(v), &a);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(v));
  if (q == "webview_position") return point_json(a.x * scale, a.y * scale);
  if (q == "webview_size") return size_json(a.width * scale, a.height * scale);
  return err("Command " + q + " not found");
}

Status GtkShellServices::toggle_devtools(const std::string& label) {
  WebKitWebView* v = view_for_(label);
  if (!v) return err("webview not found");
  // WebKit offers the inspector only with developer extras enabled, so the setting comes first;
  // closing the inspector leaves it on.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(v);
  if (devtools_open_) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  devtools_open_ = !devtools_open_;
  return {};
}

}  // namespace lf::shell
