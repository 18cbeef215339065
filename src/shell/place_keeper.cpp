/*
 * Restores a window's kept place and then tracks it through two GTK signals. Both end in `note`,
 * which refreshes `place_` in memory and arms a one-second timer; the timer or a direct call to
 * `save` writes the file.
 */
#include "shell/place_keeper.hpp"

#include <utility>
#include <vector>

#include "common/log.hpp"

namespace lf::shell {

void PlaceKeeper::restore(GtkWindow* window, std::string file) {
  window_ = window;
  file_ = std::move(file);
  // Returning FALSE lets GTK's own handling of the event go on; TRUE would stop it.
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     static_cast<PlaceKeeper*>(p)->note();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer p) -> gboolean {
                     auto* self = static_cast<PlaceKeeper*>(p);
                     // The flag must be set before `note` runs, which reads it to decide whether
                     // the size may be recorded.
                     self->maximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     self->note();
                     return FALSE;
                   }),
                   this);
  const auto kept = read_window_place(file_);
  if (!kept) return;
  place_ = *kept;
  gtk_window_set_default_size(window_, kept->width, kept->height);
  std::vector<ScreenArea> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  // The move comes before maximizing, so the window has its normal place to return to.
  if (reachable_on(*kept, monitors)) gtk_window_move(window_, kept->x, kept->y);
  else gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (kept->maximized) gtk_window_maximize(window_);
}

void PlaceKeeper::note() {
  if (!window_ || !gtk_widget_get_realized(GTK_WIDGET(window_))) return;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  const bool iconified = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // While maximized or minimized, the last normal size and position are left untouched.
  if (!maximized_ && !iconified) {
    gtk_window_get_size(window_, &place_.width, &place_.height);
    gtk_window_get_position(window_, &place_.x, &place_.y);
  }
  place_.maximized = maximized_;
  // A running timer is not restarted: changes during that second only update `place_`, and one
  // write covers them.
  if (save_timer_ == 0)
    save_timer_ = g_timeout_add(1000, +[](gpointer p) -> gboolean {
      auto* self = static_cast<PlaceKeeper*>(p);
      // Cleared first so that `save` does not remove the source that is being dispatched.
      self->save_timer_ = 0;
      self->save();
      return G_SOURCE_REMOVE;
    }, this);
}

void PlaceKeeper::save() {
  if (save_timer_ != 0) g_source_remove(save_timer_);
  save_timer_ = 0;
  if (place_.width <= 0 || file_.empty()) return;
  if (auto s = write_window_place(file_, place_); !s) log_error("The window's place could not be kept: " + s.error());
}

}  // namespace lf::shell
