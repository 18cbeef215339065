// Payloads of the transfer events `upload-log` and `upload-file-done` (`upload-progress`
// is built by the progress reader).
#pragma once
#include <cstdint>
#include <string>

#include "common/json_util.hpp"

namespace lf::transfer {

// `log_type` is "info", "error" or "success".
Json log_payload(const std::string& message, const std::string& log_type);

// `relative_path` uses "/" separators.
Json file_done_payload(const std::string& local_path, const std::string& relative_path, uint64_t size,
                       bool skipped);

}  // namespace lf::transfer
