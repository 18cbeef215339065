/*
 * Allocates every handle of the two state structs, so copies made later share one connection slot
 * and the same flags and counters.
 */
#include "transfer/state.hpp"

#include <ctime>

namespace lf::transfer {

FtpState FtpState::make_default() {
  FtpState s;
  // The slot is never null, but the connection inside it starts out null.
  s.connection = std::make_shared<ConnectionSlot>();
  // Starting from the present, not 0, keeps a fresh state from looking idle since 1970.
  s.last_activity = std::make_shared<std::atomic<uint64_t>>(static_cast<uint64_t>(std::time(nullptr)));
  s.connected = std::make_shared<std::atomic<bool>>(false);
  return s;
}

UploadState UploadState::make_default() {
  UploadState s;
  s.cancel = std::make_shared<std::atomic<bool>>(false);
  s.session = std::make_shared<std::atomic<uint64_t>>(0);
  s.upload_limit = std::make_shared<std::atomic<uint64_t>>(0);
  s.download_limit = std::make_shared<std::atomic<uint64_t>>(0);
  return s;
}

}  // namespace lf::transfer
