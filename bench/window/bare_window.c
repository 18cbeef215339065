/* A bare WebKitGTK window showing a blank page: the engine's own cost, which
   bench/window/idle_bench.py prints beside the program's. Built by that bench only. It paints
   the way the program does: without a GPU render node, on the CPU and without compositing; with
   --automation it answers a WebDriver session the way the program does, so that both windows
   carry the driver's share. --size=WxH opens it at another size (bench/window/scroll_bench.py
   gives it the program's window size there). */
#include <dirent.h>
#include <stdio.h>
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

static GtkWidget* view;

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare_window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
  const int gpu = has_gpu_render_node();
  if (!gpu) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int automation = 0, width = 800, height = 600; /* the program's own default */
  const char* uri = "about:blank";
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--automation") == 0) automation = 1;
    else if (strncmp(argv[i], "--size=", 7) == 0) sscanf(argv[i] + 7, "%dx%d", &width, &height);
    else if (strncmp(argv[i], "--", 2) != 0) uri = argv[i];
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                 automation ? TRUE : FALSE, NULL));
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
