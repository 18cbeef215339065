#include "shell/second_start.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/startup.hpp"

// Last, and its macros undone: Xlib's Status, Bool and None would rename ours.
#include <gdk/gdkx.h>
#undef Status
#undef Bool
#undef None
#undef True
#undef False
#undef Success

namespace lf::shell {
namespace {

using WindowOf = std::function<GtkWindow*()>;

struct Request {
  SingleInstance* instance;
  std::shared_ptr<const WindowOf> window;
  SecondStart start;
};

void raise_window(GtkWindow* window, const std::string& startup_id) {
  gtk_window_deiconify(window);
  if (!startup_id.empty()) {
    // The launcher's startup id carries the time of the user's click, which window managers
    // need before they hand over the focus, and ends its startup notification.
    gtk_window_set_startup_id(window, startup_id.c_str());
    return;
  }
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w && GDK_IS_X11_WINDOW(w)) gtk_window_present_with_time(window, gdk_x11_get_server_time(w));
  else gtk_window_present(window);
}

gboolean on_second_start(gpointer p) {
  std::unique_ptr<Request> request(static_cast<Request*>(p));
  const SecondStart& r = request->start;
  GtkWindow* window = (*request->window)();
  // Stopped listening: the window is gone.
  if (request->instance->listen_fd() >= 0 && window && !has_minimized_flag(r.args)) raise_window(window, r.startup_id);
  return G_SOURCE_REMOVE;
}

}  // namespace

void answer_second_starts(SingleInstance& instance, std::function<GtkWindow*()> window) {
  auto shared = std::make_shared<const WindowOf>(std::move(window));
  instance.serve([&instance, shared](SecondStart r) {
    g_main_context_invoke(nullptr, &on_second_start, new Request{&instance, shared, std::move(r)});
  });
}

}  // namespace lf::shell
