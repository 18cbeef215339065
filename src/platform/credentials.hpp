// The delivery server's password in the system's credential store (the Secret Service),
// one entry per host and user name. Never written anywhere in the clear.
#pragma once
#include <optional>
#include <string>

#include "common/result.hpp"

namespace lf::platform {

// Fails with "No credential store is available: <reason>" where no Secret Service runs.
Status save_server_password(const std::string& host, const std::string& user, const std::string& password);
// Nothing when no entry exists.
Result<std::optional<std::string>> find_server_password(const std::string& host, const std::string& user);
// True when an entry was removed.
Result<bool> delete_server_password(const std::string& host, const std::string& user);

}  // namespace lf::platform
