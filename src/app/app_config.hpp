// The application's compiled-in configuration: identity, the one window, the content
// security policy and the updater's settings. Built once at start on its own thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lf {

// The scheme and origin under which the shell serves the embedded pages. The video stream
// server grants cross-origin reads to exactly these origins, so both read them from here.
inline constexpr std::string_view kAppScheme = "lumenfold";
inline constexpr std::string_view kAppOrigin = "lumenfold://localhost";

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Lumenfold";
  std::string user_agent =
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.0 Safari/604.1";
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;  // the page's inspector, only in a development build
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

// The http(s) origin of an address ("scheme://host[:port]"), or an error when it is not one.
Result<std::string> url_origin(std::string_view url);

Result<SemVer> parse_semver(std::string_view text);

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppConfig {
  std::string product_name = "Lumenfold";
  std::string version;  // project()'s version in CMakeLists.txt, through app_version.hpp
  SemVer semver;
  std::string identifier = "com.lumen.fold";
  std::string package_name = "harborline-v2";
  std::vector<WindowConfig> windows{WindowConfig{}};
  std::string csp;  // the configured policy; the shell adds script and style sources per page
  bool dev_build = false;
  std::string dev_url;  // where a development build's window loads the UI from
  std::string default_delivery_host;  // the delivery server a connection goes to when none was saved
  UpdaterConfig updater;
  std::string notify_base_url;  // the notification service's origin, handed to the page
  // Addresses the Calendar tab links to, handed to the page.
  std::string gallery_base_url;
  std::string gallery_backoffice_url;
  std::string google_maps_url;
  std::string apple_maps_url;
  std::string calendar_links_json = "{}";  // the side menu's outside addresses, a JSON object
};

// The notification service's origin: the build's, or in tests LUMENFOLD_NOTIFY_BASE_URL when it
// names a loopback host. Never ends with "/".
std::string notify_base_url();

// The configured content security policy text, from the build's service hosts.
std::string configured_csp();

// Origins whose pages are the application's own: the embedded origin, plus the dev server's
// in a development build.
std::vector<std::string> own_origins();

Result<AppConfig> build_app_config();

}  // namespace lf
