#include "shell/window_shell.hpp"

#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/single_instance.hpp"
#include "app/startup.hpp"
#include "calendar/google_auth.hpp"
#include "common/app_paths.hpp"
#include "common/log.hpp"
#include "media/decoder_pool.hpp"
#include "media/video_server.hpp"
#include "platform/host.hpp"
#include "platform/store.hpp"
#include "platform/updater_module.hpp"
#include "shell/bridge_policy.hpp"
#include "shell/event_pump.hpp"
#include "shell/page_script.hpp"
#include "shell/page_server.hpp"
#include "shell/place_keeper.hpp"
#include "shell/platform_dialogs.hpp"
#include "shell/second_start.hpp"
#include "shell/window_place.hpp"
#include "update/updater.hpp"

namespace lf::shell {
namespace {

// The engine's memory-pressure limit for the web process, and how often it looks at its own use.
// Each look reads the whole of /proc/self/smaps (40-100 ms of CPU for a page of this size), and
// above half the limit it releases memory again (a full garbage collection): every 20 s that was
// half of what an idle window cost. A look a minute still frees memory soon after a large folder
// was shown.
constexpr unsigned kEngineMemoryLimitMiB = 320;
constexpr double kEngineMemoryPollSecs = 60;

// Without a GPU this process draws nothing with GL (the page is painted on the CPU and shown as
// a picture), yet GTK's display and the engine's each set up the software GL driver here, and
// with it LLVM: about 25 MiB of the window's memory. GTK is told not to use GL. The engine's EGL
// display finds no driver: libglvnd reads its list of drivers once, at the first EGL call, which
// is made here while the list named is empty. The web process, started later, gets the usual
// list back: it opens a display of its own even when it paints on the CPU.
void keep_gl_driver_out() {
  setenv("GDK_GL", "disable", 0);
  constexpr const char* kVendorList = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const char* set = std::getenv(kVendorList);
  const std::string own = set ? set : "";
  setenv(kVendorList, "/dev/null", 1);
  // Kept loaded: the list lives in it.
  if (void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL)) {
    using QueryString = const char* (*)(void* display, int name);
    constexpr int kEglExtensions = 0x3055;
    if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) query(nullptr, kEglExtensions);
  }
  if (set)
    setenv(kVendorList, own.c_str(), 1);
  else
    unsetenv(kVendorList);
}

bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// The icon's PNG sizes: <prefix>/share/icons/hicolor for an installed program, the build
// folder's icons/hicolor in development. Empty when neither is there.
GList* icon_files(const std::string& resource_dir) {
  const std::string_view installed = "/share/lumenfold";
  const bool is_installed = resource_dir.size() > installed.size() &&
                            resource_dir.compare(resource_dir.size() - installed.size(), installed.size(), installed) == 0;
  const std::string root = is_installed ? resource_dir.substr(0, resource_dir.size() - installed.size()) + "/share/icons/hicolor"
                                        : resource_dir + "/icons/hicolor";
  GList* list = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string n = std::to_string(size);
    const std::string file = root + "/" + n + "x" + n + "/apps/" + kAppIdentifier + ".png";
    if (GdkPixbuf* p = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) list = g_list_append(list, p);
  }
  return list;
}

// The window "main" and its view: the toolkit and the engine set up, the view made (at once, or
// when the automation driver asks for it), its navigation kept to the application's own pages.
class GtkShell : public Shell {
 public:
  GtkShell(bool automation, SingleInstance* instance)
      : automation_(automation),
        instance_(instance),
        pump_([this] { return view_ && is_own_page(current_uri(), origins_); }) {}

  Status build(App& app, const AppConfig& config, Dispatcher& dispatcher) override {
    app_ = &app;
    config_ = config;
    origins_ = own_origins();
    // The app id names the program to the desktop: WM_CLASS, the Wayland app id and the
    // GtkApplication all match the desktop entry. One instance per configuration folder is
    // kept by `SingleInstance`, so the application itself does not ask the bus for uniqueness.
    g_set_prgname(kAppIdentifier);
    g_set_application_name(config.product_name.c_str());
    // Without a GPU render node WebKit's GL painting runs on a software GL driver, which is several
    // times slower than its own CPU painter (long threads scroll at half the frame rate); the web
    // process inherits the choice. A value the user set is kept.
    gpu_ = has_gpu_render_node();
    if (!gpu_) {
      setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
      keep_gl_driver_out();
    }
    if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
    gdk_set_program_class(kAppIdentifier);
    application_ = gtk_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE);
    if (GError* e = nullptr; !g_application_register(G_APPLICATION(application_), nullptr, &e)) {
      log_error(std::string("The application could not register on the session bus: ") + (e ? e->message : ""));
      if (e) g_error_free(e);
    }

    auto dir = ensure_config_dir();
    if (!dir) return err(dir.error());
    place_file_ = *dir + "/" + kWindowPlaceFile;
    // The page's settings file (web/src/frame/settingsKeys.ts), read once before any store loads,
    // so the window starts in the page's colour.
    const auto dark = platform::read_store_value(*dir + "/.settings.dat", "darkMode");
    start_.dark_mode = dark && dark->is_boolean() && dark->get<bool>();
    start_.notify_base_url = config.notify_base_url;
    start_.gallery_base_url = config.gallery_base_url;
    start_.gallery_backoffice_url = config.gallery_backoffice_url;
    start_.google_maps_url = config.google_maps_url;
    start_.apple_maps_url = config.apple_maps_url;
    start_.google_token_uri = calendar::token_endpoint_for_page(*dir);
    const std::string data = *dir + "/webview";
    // The engine's own memory-pressure handler, with a limit near what the page needs: above a
    // third of it the web process drops its caches (decoded images, the memory cache, fonts) and
    // collects garbage, above half it does so harder. It is never killed. The network process
    // (about 15 MiB, far below any limit) keeps the engine's defaults and is spared the looks.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kEngineMemoryLimitMiB);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kEngineMemoryPollSecs);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dm,
                                               "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(dm);
    if (automation_) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    content_ = webkit_user_content_manager_new();
    app.set_event_sink(&pump_);
    platform_shell_ = std::make_unique<GtkShellServices>(
        [this](const std::string& l) { return l == "main" ? window_ : nullptr; },
        [this](const std::string& l) { return l == "main" ? view_ : nullptr; });
    auto opts = platform::HostOptions::from_environment(app);
    opts.development = config.dev_build;
    platform_ = std::make_unique<platform::PlatformHost>(app, *platform_shell_, std::move(opts));
    platform::register_updater_module(*platform_, config.version);
    start_.default_delivery_host = config.default_delivery_host;
    start_.calendar_links_json = config.calendar_links_json;
    if (auto updater = app.state().get<update::Updater>()) start_.updates_configured = update::is_configured(updater->config());
    // No view exists yet, so no request reaches the scheme before this.
    pages_ = std::make_unique<PageServer>(PageServer::Setup{config.dev_build, config.csp, origins_}, dispatcher,
                                          *platform_, pump_, [this] { return view_; });
    pages_->serve_in(context_);
    return {};
  }

  int run_event_loop(const std::function<void()>& setup) override {
    const WindowConfig& wc = config_.windows.front();
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window_) {
      log_error("Failed to setup app: the window \"main\" could not be created");
      std::abort();
    }
    gtk_window_set_application(window_, application_);
    gtk_window_set_title(window_, wc.title.c_str());
    gtk_window_set_default_size(window_, wc.width, wc.height);
    gtk_window_set_resizable(window_, wc.resizable);
    gtk_window_set_decorated(window_, wc.decorations);
    gtk_window_set_deletable(window_, wc.closable);
    auto resources = app_->resource_dir();
    if (GList* icons = icon_files(resources ? *resources : std::string())) {
      gtk_window_set_default_icon_list(icons);  // the window's and its dialogs'
      gtk_window_set_icon_list(window_, icons);
      g_list_free_full(icons, g_object_unref);
    } else {
      gtk_window_set_default_icon_name(kAppIdentifier);  // from the icon theme
    }
    place_.restore(window_, place_file_);
    add_close_keys();
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                       auto* self = static_cast<GtkShell*>(p);
                       self->place_.save();
                       // A later start now waits for this one to end instead of handing over.
                       if (self->instance_) self->instance_->stop_listening();
                       gtk_main_quit();
                     }),
                     this);
    if (instance_) answer_second_starts(*instance_, [this] { return window_; });
    paint_window();
    gtk_widget_show(GTK_WIDGET(window_));

    setup();  // no page exists yet, so no call can arrive before it answers
    // One decoder worker started off the start-up's way: the first thumbnails find it warm.
    app_->runtime().spawn_blocking([] { media::warm_decoder(); });

    auto token = app_->state().get<media::VideoStreamToken>();
    WebKitUserScript* script = webkit_user_script_new(
        page_start_script(origins_, token ? token->token : std::string(), start_).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    if (automation_) {
      // The driver asks for the view; a signal lets it make the program emit a core event
      // from a worker thread, so tests can see events cross to the page. Not SIGUSR1: the
      // engine suspends threads with it for its garbage collector, and a handler of ours would
      // take its place.
      g_unix_signal_add(SIGUSR2, &GtkShell::on_test_event_signal, this);
    } else {
      create_view();
    }
    pump_.start_stats();
    gtk_main();
    platform_->shutdown();  // stores are saved at exit
    return 0;
  }

  bool minimize_window(std::string_view label) override {
    if (label != "main" || !window_) return false;
    gtk_window_iconify(window_);
    return true;
  }

 private:
  std::string current_uri() const {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }

  std::string start_page() const {
    if (config_.dev_build) return config_.dev_url;
    return std::string(kAppOrigin) + "/" + config_.windows.front().page;
  }

  // Ctrl+Q quits and Ctrl+W closes the window, which is the same here: the window is the program.
  void add_close_keys() {
    GtkAccelGroup* keys = gtk_accel_group_new();
    for (guint key : {GDK_KEY_q, GDK_KEY_w}) {
      GClosure* close = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer p) -> gboolean {
                                         gtk_window_close(static_cast<GtkShell*>(p)->window_);
                                         return TRUE;
                                       }),
                                       this, nullptr);
      gtk_accel_group_connect(keys, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE, close);
    }
    gtk_window_add_accel_group(window_, keys);
    g_object_unref(keys);
  }

  // The page's colour from the first frame on: the toolkit's own background, and the X window's
  // (what the server shows before the toolkit first draws), instead of grey and black.
  void paint_window() {
    GdkRGBA colour;
    gdk_rgba_parse(&colour, page_colour(start_.dark_mode));
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("window { background-color: ") + page_colour(start_.dark_mode) + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_realize(GTK_WIDGET(window_));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(window_)), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  WebKitWebView* create_view() {
    const WindowConfig& wc = config_.windows.front();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, wc.user_agent.c_str());
    // Without a GPU, compositing only added the software GL driver's buffers and code to both
    // processes (about 55 MiB), for pictures the CPU painter draws anyway.
    if (!gpu_)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, wc.devtools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    GdkRGBA colour;
    gdk_rgba_parse(&colour, page_colour(start_.dark_mode));
    webkit_web_view_set_background_color(view_, &colour);  // until the page paints its own
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    if (automation_) g_signal_connect(view_, "close", G_CALLBACK(&GtkShell::on_view_close), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // Added after the window was shown, the view would get no keyboard focus of its own: Tab and
    // the page's focus rings would wait for a first click.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, start_page().c_str());
    return view_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Lumenfold");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (self->view_) return nullptr;  // one window, one view
    return self->create_view();
  }

  static void on_view_close(WebKitWebView*, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    gtk_widget_destroy(GTK_WIDGET(self->window_));
  }

  static gboolean on_test_event_signal(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    App* app = self->app_;
    app->runtime().spawn([app] {
      app->emit("import_progress",
                Json{{"current_file", "automation"}, {"bytes_copied", 1}, {"total_bytes", 2}, {"bytes_per_second", 0}});
    });
    return G_SOURCE_CONTINUE;
  }

  static void open_externally(const char* uri) {
    const char* argv[] = {"xdg-open", uri, nullptr};
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, nullptr, nullptr);
  }

  static bool opener_scheme(const std::string& uri) {
    for (const char* s : {"http://", "https://", "mailto:", "tel:"})
      if (uri.rfind(s, 0) == 0) return true;
    return false;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool own = is_own_page(uri, self->origins_);
    const guint mods = webkit_navigation_action_get_modifiers(action);
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        (link && (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))) {
      // New windows never open here; web and mail links go to the system's handler.
      if (opener_scheme(uri) && webkit_navigation_action_is_user_gesture(action)) open_externally(uri.c_str());
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (own || uri == "about:blank") return FALSE;
    // Under automation the driver may lead the view elsewhere (tests of foreign pages).
    if (self->automation_ && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
        !webkit_navigation_action_is_user_gesture(action))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  bool automation_;
  SingleInstance* instance_;
  EventPump pump_;
  bool gpu_ = false;  // a GPU render node was found at start
  GtkApplication* application_ = nullptr;
  App* app_ = nullptr;
  AppConfig config_;
  std::vector<std::string> origins_;
  PageStart start_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string place_file_;
  PlaceKeeper place_;
  std::unique_ptr<GtkShellServices> platform_shell_;
  std::unique_ptr<platform::PlatformHost> platform_;
  std::unique_ptr<PageServer> pages_;
};

}  // namespace
}  // namespace lf::shell

int run_window(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], lf::shell::kAutomationFlag) == 0) automation = true;
  // One program per configuration folder: a later start hands over its arguments and ends. A
  // folder that cannot be made is reported by the start-up below.
  std::unique_ptr<lf::SingleInstance> instance;
  if (auto dir = lf::ensure_config_dir()) {
    lf::SecondStart request;
    request.args.assign(argv + std::min(argc, 1), argv + argc);
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) request.startup_id = id;
    auto claimed = lf::SingleInstance::claim(*dir, request, std::chrono::seconds(30));
    if (!claimed) {
      lf::log_error(claimed.error());
      return 1;
    }
    if (!*claimed) return 0;
    instance = std::move(*claimed);
  }
  lf::shell::GtkShell shell(automation, instance.get());
  const int status = lf::run(shell, argc, argv);
  // The runtime's tasks (the stream server among them) end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}
