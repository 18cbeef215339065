// The core's own commands: build number, change logs, front-end crash log, app links, the
// fixed answers for Google client credentials and watch pairing, and the removal of the build's
// secrets from a text the page sends away.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf {
class CommandTable;
}

namespace lf::core {

inline constexpr std::string_view kBuildNumber = "106263";

struct ChangeLog {
  std::string version;
  std::string content;
};

// Reads `<resource_dir>/changelogs`, newest version first. A missing or unreadable folder
// gives an empty list (and a warning line on stdout).
std::vector<ChangeLog> read_changelogs(const std::string& resource_dir);
OrderedJson changelogs_to_json(const std::vector<ChangeLog>& logs);

// Version order for change logs: dot-separated parts compared as numbers where both are
// numbers, as text otherwise; a version that is a prefix of another is the older one.
int compare_versions(std::string_view a, std::string_view b);

// Appends one crash record to `<config_dir>/frontend_crashes.log`.
Status append_crash_record(const std::string& config_dir, std::string_view message, std::string_view stack,
                           long long timestamp);

// Addresses `open_app_url` hands to the system opener: "scheme://…", "mailto:" and "tel:".
// Paths, file: addresses, option-like values and control characters are refused.
bool is_openable_url(std::string_view url);

// Starts the system opener on `url` (argument vector, no shell); fails when it cannot be
// started or reports a failure.
Status launch_url(const std::string& url);

// [client_id, client_secret] from a Google OAuth client file's text.
Result<std::vector<std::string>> google_credentials_from(std::string_view client_json);

// `text` with every one of `values` that has at least 6 characters replaced by "[redacted]",
// longer values first so that one holding another goes whole.
std::string redact_known_values(std::string text, std::vector<std::string_view> values);

void register_core_commands(CommandTable& table);

}  // namespace lf::core
