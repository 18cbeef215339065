// The one server connection: its three kinds, the wrapper whose lock an operation holds for
// its whole run, opening a connection, and taking it out of the shared slot.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/remote_session.hpp"
#include "transfer/sftp_client.hpp"
#include "transfer/state.hpp"

namespace lf::transfer {

struct ActiveConnection {
  using Kind = Protocol;
  Kind kind = Kind::Ftp;
  std::unique_ptr<FtpClient> ftp;  // Ftp and Ftps
  std::unique_ptr<SshSession> ssh;  // Sftp
};

// A remote session on the connection: over FTP the control connection itself, over SFTP a
// new channel (the error is libssh2's text). The caller holds the connection's lock.
Result<std::unique_ptr<RemoteSession>> open_session(ActiveConnection& c);

// Dropping the connection closes its socket without a QUIT.
struct ConnectionWrapper {
  explicit ConnectionWrapper(ActiveConnection c) : conn(std::move(c)) {}
  // Held for a whole operation; a reconnect replaces `conn` under it.
  std::mutex mutex;
  ActiveConnection conn;
};

// Connects and logs in; a refused user name or password fails as login_refused. `tls_mode` is compared exactly: "plain", "sftp"; "implicit" opens TLS
// at connect time; anything else (also "explicit" and the empty text) upgrades with AUTH TLS.
// Blocks for the whole exchange: call it on the blocking pool.
Result<ActiveConnection> perform_connection(const std::string& host, uint16_t port, const std::string& username,
                                            const std::string& password, const std::string& tls_mode);

// A new reference to the connection in the slot: "Not connected" when it is empty.
Result<std::shared_ptr<ConnectionWrapper>> take_connection(const FtpState& state);

void stamp_activity(const FtpState& state);

// The idle limit of the watchdog in seconds: 300, or LUMENFOLD_FTP_IDLE_SECS when set.
uint64_t idle_limit_secs();

}  // namespace lf::transfer
