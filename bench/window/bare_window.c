/* A bare WebKitGTK window showing a blank page: the engine's own cost, which
   bench/window/idle_bench.py prints beside the program's. Built by that bench only. It paints
   the way the program does: without a GPU render node, on the CPU and without compositing. */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static int has_gpu_render_node(void) {
  DIR* d = opendir("/dev/dri");
  if (!d) return 0;
  int found = 0;
  for (struct dirent* e; !found && (e = readdir(d));) found = strncmp(e->d_name, "renderD", 7) == 0;
  closedir(d);
  return found;
}

int main(int argc, char** argv) {
  const int gpu = has_gpu_render_node();
  if (!gpu) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 980);
  GtkWidget* view = webkit_web_view_new();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
