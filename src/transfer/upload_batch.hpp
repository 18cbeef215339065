// The upload batch behind `upload_file_ftp`: one local file, or a folder with everything
// below it, sent over the held connection under a conflict rule, with resume, reconnection
// and retries, reporting through `upload-log`, `upload-progress` and `upload-file-done`.
//
// Several files in flight: a folder's batch may carry its files over up to `simultaneous`
// lanes (over SFTP twice as many, two files to each transfer, all on the one connection),
// lane 0 being the held connection and each other one a session that
// RemoteSession::open_lane gave for this batch alone, closed when the batch ends. The held
// connection stays the program's one connection for browsing; the extra sessions live only
// inside the batch. Each lane is used by one thread and runs the same per-file rules (conflict
// rule, resume, size check, retries, reconnection) on its own session. A server that gives
// fewer sessions (or none) gets fewer lanes, never a failed batch; a lane that cannot log in
// again leaves its file, its attempts so far kept, to the others. Over several lanes the speed
// limit and the progress figures are the batch's sums (BatchMeter), a Stop reaches every lane
// through the one cancel flag, and every file still gets its own `upload-file-done`.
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
  unsigned simultaneous = 1;  // the "Simultaneous transfers" setting (a folder's batch only)
};

// The "Simultaneous transfers" setting is within 1-10 (the page's default is 4).
inline constexpr unsigned kMaxSimultaneous = 10;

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
