// The desktop's own services: the session bus (notifications, file manager, launcher badge)
// and the XDG autostart entry.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lf::platform {

// Whether a session bus is configured for this process (no autolaunch is ever attempted).
bool session_bus_available();

// A desktop notification service answers on the session bus.
bool notification_service_available();
// Shows one notification; answers the service's id.
Result<uint32_t> show_notification(const std::string& title, const std::string& body, const std::string& icon);

// Asks the file manager to show these items selected; fails when none answers.
Status file_manager_show_items(const std::vector<std::string>& absolute_paths);

// The launcher-entry badge; nothing (or no dock listening) is not an error.
void set_badge_count(std::optional<int64_t> count);

// "file://" address of an absolute path, with reserved bytes percent-encoded.
std::string file_uri(const std::string& absolute_path);

// The autostart entry "<dir>/com.lumen.fold.desktop" whose Exec runs `exe` with exactly one
// argument, "--minimized".
std::string autostart_entry_path(const std::string& autostart_dir);
std::string autostart_entry_text(const std::string& exe);
Status enable_autostart(const std::string& autostart_dir, const std::string& exe);
Status disable_autostart(const std::string& autostart_dir);
bool autostart_enabled(const std::string& autostart_dir);

// One Exec argument quoted by the desktop-entry rules (and escaped as a string value).
std::string desktop_exec_argument(const std::string& arg);

}  // namespace lf::platform
