#include "shell/window_shell.hpp"

#include <dlfcn.h>
#include <glib-unix.h>
#include <malloc.h>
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
#include "common/url_text.hpp"
#include "dispatch/binding.hpp"
#include "media/decoder_pool.hpp"
#include "media/video_server.hpp"
#include "platform/host.hpp"
#include "platform/store.hpp"
#include "platform/updater_module.hpp"
#include "shell/bridge_policy.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/event_queue.hpp"
#include "shell/page_script.hpp"
#include "shell/platform_dialogs.hpp"
#include "shell/window_place.hpp"
#include "update/updater.hpp"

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

// The engine's memory-pressure limit for the web process, and how often it looks at its own use.
// Each look reads the whole of /proc/self/smaps (40-100 ms of CPU for a page of this size), and
// above half the limit it releases memory again (a full garbage collection): every 20 s that was
// half of what an idle window cost. A look a minute still frees memory soon after a large folder
// was shown.
constexpr unsigned kEngineMemoryLimitMiB = 320;
constexpr double kEngineMemoryPollSecs = 60;
// Answers at least this long are followed by a malloc_trim, in the worker that built them
// and once their text is freed.
constexpr size_t kTrimAfterAnswerBytes = size_t{1} << 20;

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

// Called once the engine has read the answer. A large one (a folder listing of thousands) goes
// back to the worker's malloc arena it was built in, which keeps those pages unless trimmed.
void release_body(gpointer data) {
  auto* body = static_cast<std::string*>(data);
  const bool large = body->size() >= kTrimAfterAnswerBytes;
  if (large) release_text_pages(*body);
  delete body;
  if (large) ::malloc_trim(0);
}

void finish(WebKitURISchemeRequest* req, guint status, const char* reason, std::string body,
            const std::string& content_type, const std::vector<std::pair<std::string, std::string>>& headers) {
  const gsize len = body.size();
  // The stream owns the text itself: no second copy of a large answer.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), len, &release_body, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(res, status, reason);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(res, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(res, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
}

std::string read_body(WebKitURISchemeRequest* req) {
  std::string out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return out;
  char buf[16 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return out;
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

class GtkShell;

// Events reach the page as the answer to the page's own request for them (kEventsPath), handed
// over from a main-loop timeout, never from inside one of the engine's own callbacks (a command
// answered in the scheme handler may emit), and one batch at a time: the next goes only when the
// page asks again, having handed the last to its listeners, so a busy page is never handed a
// backlog. Meanwhile events gather in the queue, a transfer's progress kept at its newest; a
// command's answer waits behind the events sent before it. Nothing the page runs is asked back
// for its result: the engine turns such a result into a value of a JavaScript machine of its own
// in this process, which it drops after 10 s unused and makes anew on the next result.
class MainThreadSink : public EventSink {
 public:
  explicit MainThreadSink(GtkShell* shell) : shell_(shell) {}
  void emit(std::string_view name, const Json& payload) override;
  EventQueue& queue() { return queue_; }

  // How often a delivery is tried: at most ten batches a second reach the page.
  static constexpr unsigned kDeliveryMs = 100;

 private:
  GtkShell* shell_;
  EventQueue queue_;
};

class GtkShell : public Shell {
 public:
  GtkShell(bool automation, SingleInstance* instance) : automation_(automation), instance_(instance), sink_(this) {}

  Status build(App& app, const AppConfig& config, Dispatcher& dispatcher) override {
    app_ = &app;
    config_ = config;
    dispatcher_ = &dispatcher;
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
    webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &GtkShell::on_scheme, this,
                                           nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(kAppScheme).c_str());
    if (automation_) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    content_ = webkit_user_content_manager_new();
    app.set_event_sink(&sink_);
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
    restore_place();
    add_close_keys();
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                       auto* self = static_cast<GtkShell*>(p);
                       self->save_place();
                       // A later start now waits for this one to end instead of handing over.
                       if (self->instance_) self->instance_->stop_listening();
                       gtk_main_quit();
                     }),
                     this);
    if (instance_)
      instance_->serve([this](SecondStart r) {
        auto* request = new std::pair<GtkShell*, SecondStart>(this, std::move(r));
        g_main_context_invoke(nullptr, &GtkShell::on_second_start, request);
      });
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
    if (std::getenv("LF_EVENT_STATS")) g_timeout_add_seconds(1, &GtkShell::on_event_stats, this);
    gtk_main();
    platform_->shutdown();  // stores are saved at exit
    return 0;
  }

  bool minimize_window(std::string_view label) override {
    if (label != "main" || !window_) return false;
    gtk_window_iconify(window_);
    return true;
  }

  // Runs on the main thread, from the delivery timeout; it repeats while the page has not yet
  // taken the last batch, or has not asked for the next, and something waits.
  gboolean deliver_events() {
    for (;;) {
      const bool own = view_ && is_own_page(current_uri(), origins_);
      if (batch_out_ && own) {
        // A batch the page never acknowledged (it went away) holds the answers up for not long.
        if (std::chrono::steady_clock::now() - batch_sent_ < std::chrono::seconds(2)) {
          ++busy_polls_;
          return G_SOURCE_CONTINUE;
        }
      }
      batch_out_ = false;
      // Events go into the page's waiting request; with no page of ours they are dropped.
      EventQueue::Front f = sink_.queue().take_front(!own || events_request_);
      for (auto& answer : f.answers) answer();
      if (!f.events.empty() && own) {
        const std::string batch = EventQueue::batch_for(f.events);
        finish(events_request_, 200, "OK", batch, "application/json", events_cors_);
        g_object_unref(events_request_);
        events_request_ = nullptr;
        batch_out_ = true;
        batch_sent_ = std::chrono::steady_clock::now();
      }
      if (!f.more) return G_SOURCE_REMOVE;
      if (batch_out_ || (f.answers.empty() && f.events.empty())) return G_SOURCE_CONTINUE;
    }
  }

  // The page asks for events: the request waits for the next batch, and acknowledges the last.
  void take_events_request(WebKitURISchemeRequest* req, std::vector<std::pair<std::string, std::string>> cors) {
    if (events_request_) {
      // A page that reloaded asks anew; the old document's request is answered with nothing.
      finish(events_request_, 200, "OK", "[]", "application/json", events_cors_);
      g_object_unref(events_request_);
    }
    events_request_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req));
    events_cors_ = std::move(cors);
    if (batch_out_) {
      batch_out_ = false;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            batch_sent_).count();
      longest_batch_ms_ = std::max<long long>(longest_batch_ms_, ms);
    }
    if (!sink_.queue().empty()) schedule_delivery();
  }

  void schedule_delivery() {
    g_timeout_add(MainThreadSink::kDeliveryMs,
                  +[](gpointer shell) -> gboolean { return static_cast<GtkShell*>(shell)->deliver_events(); }, this);
  }

  // Runs on the main thread: a command's answer goes at once unless events sent before it are
  // still on their way, which the page then sees first.
  void answer_in_order(EventQueue::Answer answer) {
    if (!batch_out_ && sink_.queue().empty()) {
      answer();
      return;
    }
    if (sink_.queue().push_answer(std::move(answer))) schedule_delivery();
  }

 private:
  // With LF_EVENT_STATS naming a file, a line a second appended to it: what crossed to the page.
  static gboolean on_event_stats(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    const EventQueue::Counts c = self->sink_.queue().counts();
    std::FILE* out = std::fopen(std::getenv("LF_EVENT_STATS"), "a");
    if (!out) return G_SOURCE_REMOVE;
    std::fprintf(out, "event-stats events=%zu replaced=%zu batches=%zu largest=%zu busy_polls=%zu longest_ms=%lld\n",
                 c.pushed - self->stats_last_.pushed, c.replaced - self->stats_last_.replaced,
                 c.batches - self->stats_last_.batches, c.largest, self->busy_polls_, self->longest_batch_ms_);
    std::fclose(out);
    self->stats_last_ = c;
    self->busy_polls_ = 0;
    self->longest_batch_ms_ = 0;
    return G_SOURCE_CONTINUE;
  }

  std::string current_uri() const {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }

  std::string start_page() const {
    if (config_.dev_build) return config_.dev_url;
    return std::string(kAppOrigin) + "/" + config_.windows.front().page;
  }

  // The window opens at the size, place and maximized state it was left in; a place on no
  // monitor now (one unplugged since) opens centred instead.
  void restore_place() {
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                       static_cast<GtkShell*>(p)->note_place();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer p) -> gboolean {
                       auto* self = static_cast<GtkShell*>(p);
                       self->maximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                       self->note_place();
                       return FALSE;
                     }),
                     this);
    const auto kept = read_window_place(place_file_);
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
    if (reachable_on(*kept, monitors)) gtk_window_move(window_, kept->x, kept->y);
    else gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (kept->maximized) gtk_window_maximize(window_);
  }

  // A maximized window keeps the size and place it goes back to. The file is written a second
  // after the last change (and at the end), so a restart or a crash keeps the place too.
  void note_place() {
    if (!window_ || !gtk_widget_get_realized(GTK_WIDGET(window_))) return;
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
    const bool iconified = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (!maximized_ && !iconified) {
      gtk_window_get_size(window_, &place_.width, &place_.height);
      gtk_window_get_position(window_, &place_.x, &place_.y);
    }
    place_.maximized = maximized_;
    if (place_save_ == 0)
      place_save_ = g_timeout_add(1000, +[](gpointer p) -> gboolean {
        auto* self = static_cast<GtkShell*>(p);
        self->place_save_ = 0;
        self->save_place();
        return G_SOURCE_REMOVE;
      }, this);
  }

  void save_place() {
    if (place_save_ != 0) g_source_remove(place_save_);
    place_save_ = 0;
    if (place_.width <= 0 || place_file_.empty()) return;
    if (auto s = write_window_place(place_file_, place_); !s) log_error("The window's place could not be kept: " + s.error());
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

  // A later start with the same configuration folder: it raises and focuses this window, except
  // the login's `--minimized`, which leaves a running window as it is.
  // The request was read off this loop by the instance's own thread.
  static gboolean on_second_start(gpointer p) {
    std::unique_ptr<std::pair<GtkShell*, SecondStart>> request(static_cast<std::pair<GtkShell*, SecondStart>*>(p));
    GtkShell* self = request->first;
    const SecondStart& r = request->second;
    // Stopped listening: the window is gone.
    if (self->instance_->listen_fd() >= 0 && self->window_ && !has_minimized_flag(r.args)) self->raise_window(r.startup_id);
    return G_SOURCE_REMOVE;
  }

  void raise_window(const std::string& startup_id) {
    gtk_window_deiconify(window_);
    if (!startup_id.empty()) {
      // The launcher's startup id carries the time of the user's click, which window managers
      // need before they hand over the focus, and ends its startup notification.
      gtk_window_set_startup_id(window_, startup_id.c_str());
      return;
    }
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
    if (w && GDK_IS_X11_WINDOW(w)) gtk_window_present_with_time(window_, gdk_x11_get_server_time(w));
    else gtk_window_present(window_);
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

  static void on_scheme(WebKitURISchemeRequest* req, gpointer p) { static_cast<GtkShell*>(p)->serve(req); }

  void serve(WebKitURISchemeRequest* req) {
    const std::string uri = webkit_uri_scheme_request_get_uri(req);
    const char* method_raw = webkit_uri_scheme_request_get_http_method(req);
    const std::string method = method_raw ? method_raw : "GET";
    const std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
    if (origin_of(uri) != kAppOrigin) {
      finish(req, 404, "Not Found", "", "text/plain", {});
      return;
    }
    if (method == "POST" && path.rfind(kIpcPath, 0) == 0) {
      bridge_call(req, percent_decode(path.substr(std::strlen(kIpcPath))));
      return;
    }
    if (method == "POST" && path == kEventsPath) {
      events_call(req);
      return;
    }
    if (method != "GET" && method != "HEAD") {
      finish(req, 405, "Method Not Allowed", "", "text/plain", {});
      return;
    }
    auto file = serve_embedded(embedded_files(), path, config_.csp);
    if (!file) {
      finish(req, 404, "Not Found", "", "text/plain", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!file->csp.empty()) headers.emplace_back("Content-Security-Policy", file->csp);
    finish(req, 200, "OK", std::move(file->body), file->content_type, headers);
  }

  // Who sent a bridge request: the address of the page calling from the window "main" (else
  // empty), the request's Origin, and the headers a development page's answer needs.
  struct Caller {
    std::string page;
    std::optional<std::string> origin;
    std::vector<std::pair<std::string, std::string>> cors;
  };
  Caller caller_of(WebKitURISchemeRequest* req) const {
    Caller c;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    if (const char* o = h ? soup_message_headers_get_one(h, "Origin") : nullptr) c.origin = o;
    if (c.origin && config_.dev_build && is_own_page(*c.origin, origins_))
      c.cors.emplace_back("Access-Control-Allow-Origin", *c.origin);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    const char* page = view && view == view_ ? webkit_web_view_get_uri(view) : nullptr;
    if (page) c.page = page;
    return c;
  }

  void events_call(WebKitURISchemeRequest* req) {
    Caller c = caller_of(req);
    if (refusal_for("events", c.page, c.origin, origins_)) {
      finish(req, 403, "Forbidden", "[]", "application/json", c.cors);
      return;
    }
    take_events_request(req, std::move(c.cors));
  }

  void bridge_call(WebKitURISchemeRequest* req, std::string name) {
    const Caller c = caller_of(req);
    const std::string_view page = c.page;
    const auto& cors = c.cors;
    if (auto refusal = refusal_for(name, page, c.origin, origins_)) {
      finish(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", *refusal}}), "application/json", cors);
      return;
    }
    Call call;
    call.name = std::move(name);
    const std::string body = read_body(req);
    DuplicateKey dup;
    bool too_deep = false;
    try {
      call.args = body.empty() ? Json::object() : parse_json_rejecting_duplicate_keys(body, dup);
    } catch (const std::exception&) {
      // JSON nested past the bound is said as such; anything else not JSON is raw bytes.
      too_deep = json_too_deep_at(body).has_value();
      call.bytes_payload = true;  // not JSON: the dispatcher answers as for raw bytes
    }
    if (too_deep) {
      const std::string text = "the arguments of command `" + call.name + "` are nested deeper than " +
                               std::to_string(kMaxJsonDepth) + " levels";
      finish(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", text}}), "application/json", cors);
      return;
    }
    if (dup.found) {
      const std::string text = invalid_args_text(dup.top_level, call.name, "duplicate field `" + dup.key + "`");
      finish(req, 200, "OK", json_text_lossy(Json{{"ok", false}, {"error", text}}), "application/json", cors);
      return;
    }
    g_object_ref(req);
    call.reply = [this, req, cors](Answer a) {
      struct Done {
        GtkShell* shell;
        WebKitURISchemeRequest* req;
        std::string body;
        std::vector<std::pair<std::string, std::string>> cors;
      };
      std::string body = envelope_text(std::move(a));
      // The values a large answer was built from are freed in this worker's malloc arena, which
      // keeps those pages: hand them back (its text is trimmed after once the engine read it).
      if (body.size() >= kTrimAfterAnswerBytes) ::malloc_trim(0);
      auto* done = new Done{this, req, std::move(body), cors};
      // WebKit is single-threaded: answers from workers cross to the main thread first.
      g_main_context_invoke(nullptr,
                            +[](gpointer d) -> gboolean {
                              std::shared_ptr<Done> done(static_cast<Done*>(d));
                              done->shell->answer_in_order([done] {
                                finish(done->req, 200, "OK", std::move(done->body), "application/json", done->cors);
                                g_object_unref(done->req);
                              });
                              return G_SOURCE_REMOVE;
                            },
                            done);
    };
    if (platform::is_plugin_command(call.name)) {
      const std::string origin_text = origin_of(page);
      platform::handle_plugin_call(*platform_, {"main", true, origin_text, "main"}, call.name, call.args,
                                   std::move(call.reply));
      return;
    }
    dispatcher_->handle(std::move(call));
  }

  bool automation_;
  SingleInstance* instance_;
  MainThreadSink sink_;
  // Main thread only: the page's request waiting for events, and whether a batch was handed over
  // that the page has not yet acknowledged by asking again.
  WebKitURISchemeRequest* events_request_ = nullptr;
  std::vector<std::pair<std::string, std::string>> events_cors_;
  bool batch_out_ = false;
  bool gpu_ = false;  // a GPU render node was found at start
  std::chrono::steady_clock::time_point batch_sent_;
  size_t busy_polls_ = 0;  // deliveries put off because the page had not taken the last batch
  long long longest_batch_ms_ = 0;
  EventQueue::Counts stats_last_;
  GtkApplication* application_ = nullptr;
  App* app_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
  AppConfig config_;
  std::vector<std::string> origins_;
  PageStart start_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string place_file_;
  WindowPlace place_;
  bool maximized_ = false;
  guint place_save_ = 0;
  std::unique_ptr<GtkShellServices> platform_shell_;
  std::unique_ptr<platform::PlatformHost> platform_;
};

void MainThreadSink::emit(std::string_view name, const Json& payload) {
  if (queue_.push(name, payload)) shell_->schedule_delivery();
}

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
