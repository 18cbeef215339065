// The shell's start-up script, run in every page before the page's own scripts: it gives the
// application's own pages the command bridge, the OS information and the stream token.
#pragma once
#include <string>
#include <vector>

namespace lf::shell {

// The address prefix under which the bridge posts calls: <origin>/__ipc/<name>.
inline constexpr const char* kIpcPath = "/__ipc/";

std::string page_start_script(const std::vector<std::string>& own_origins, const std::string& stream_token);

}  // namespace lf::shell
