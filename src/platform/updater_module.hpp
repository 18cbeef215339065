// The page's "plugin:updater|…" commands over the updater service.
#pragma once
#include <string>

namespace lf::platform {

class PlatformHost;

// Download events reach the page as this event unless the call names its own `channel`.
inline constexpr const char* kUpdaterEvent = "updater-download";

// Registers the `updater` module with the host; the service is one per application.
void register_updater_module(PlatformHost& host, const std::string& running_version);

}  // namespace lf::platform
