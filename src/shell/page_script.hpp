// The shell's start-up script, run in every page before the page's own scripts: it gives the
// application's own pages the command bridge, the core's events, the OS information and the
// stream token.
#pragma once
#include <string>
#include <vector>

namespace lf::shell {

// The address prefix under which the bridge posts calls: <origin>/__ipc/<name>.
inline constexpr const char* kIpcPath = "/__ipc/";
// Where the page asks for the core's events: each answer is the next batch, and the page asks
// again once it has handed that batch to its listeners.
inline constexpr const char* kEventsPath = "/__events";

// What the page needs before its first frame, known to the core before the page loads.
struct PageStart {
  bool dark_mode = false;           // the stored dark-mode choice
  bool updates_configured = false;  // the build has an update address and key
  std::string default_delivery_host;  // the build's default delivery server
  std::string notify_base_url;        // the notification service's origin
  std::string google_token_uri;       // Google's token endpoint, where the page refreshes access tokens
  std::string gallery_base_url;       // the client-gallery service, for its guest links
  std::string gallery_backoffice_url; // its back office, for the company link
  std::string google_maps_url;
  std::string apple_maps_url;
  std::string calendar_links_json = "{}";  // the Calendar tab's outside addresses, a JSON object
};

// The page colour of each theme (the frame's `bg` in web/src/frame/theme.ts and index.html).
inline constexpr const char* kPageColourLight = "#ffffff";
inline constexpr const char* kPageColourDark = "#1e1e1e";
inline const char* page_colour(bool dark_mode) { return dark_mode ? kPageColourDark : kPageColourLight; }

std::string page_start_script(const std::vector<std::string>& own_origins, const std::string& stream_token,
                              const PageStart& start);

}  // namespace lf::shell
