// Shared transfer state registered at start-up: the one server connection and the
// cancel flag, run generation and live speed limits of transfers.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace lf::transfer {

// The one server connection; defined by the connection module.
struct ConnectionWrapper;

// A lock around the optional connection. The wrapper has a lock of its own, held for a
// whole operation.
struct ConnectionSlot {
  std::mutex mutex;
  std::shared_ptr<ConnectionWrapper> connection;
};

// Every field is a shared handle, so tasks started by a command keep their own copies.
struct FtpState {
  std::shared_ptr<ConnectionSlot> connection;
  // Seconds since the Unix epoch of the last activity on the connection.
  std::shared_ptr<std::atomic<uint64_t>> last_activity;
  // The idle watchdog's run flag.
  std::shared_ptr<std::atomic<bool>> connected;

  static FtpState make_default();
};

struct UploadState {
  std::shared_ptr<std::atomic<bool>> cancel;
  // Run generation: a transfer started under an older value has been superseded.
  std::shared_ptr<std::atomic<uint64_t>> session;
  // Bytes per second; 0 = no limit.
  std::shared_ptr<std::atomic<uint64_t>> upload_limit;
  std::shared_ptr<std::atomic<uint64_t>> download_limit;

  static UploadState make_default();
};

}  // namespace lf::transfer
