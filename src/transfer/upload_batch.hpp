// The upload batch behind `upload_file_ftp`: one local file, or a folder with everything
// below it, sent over the held connection under a conflict rule, with resume, reconnection
// and retries, reporting through `upload-log`, `upload-progress` and `upload-file-done`.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "transfer/connection.hpp"
#include "transfer/progress.hpp"

namespace lf::transfer {

struct UploadRequest {
  std::string local_path;
  std::string remote_target;
  bool is_directory = false;
  std::string conflict_action;  // "resume", "skip"; anything else overwrites
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string password;
  std::string tls_mode;
};

// Sends one application event.
using EventEmit = std::function<void(const std::string& name, const Json& payload)>;

// The size of a remote file, or nothing when it cannot be learned. On FTP the connection's
// folder is left at the file's parent. The caller holds the connection's lock.
std::optional<uint64_t> check_remote_size(ActiveConnection& c, const std::string& path);

// Runs the whole batch, holding the connection's lock to its end. `progress` carries the
// cancel flag, the generation snapshot, the upload limit and the activity clock.
Status run_upload_batch(const UploadRequest& req, ConnectionWrapper& w, const ProgressSettings& progress,
                        const EventEmit& emit);

// Seconds between attempts of a failing file.
inline constexpr int kRetryWaitSecs = 5;
// Reconnects after which a file whose every data connection failed stops the batch.
inline constexpr int kMaxDataConnectionReconnects = 3;

}  // namespace lf::transfer
