// One line per event: stdout for the core's log, stderr where a failure must be seen.
#pragma once
#include <string_view>

namespace lf {

void log_line(std::string_view line);
void log_error(std::string_view line);

}  // namespace lf
