// The one server connection: its three kinds, the wrapper whose lock an operation holds for
// its whole run, opening a connection, and taking it out of the shared slot.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/ftp_session.hpp"
#include "transfer/remote_session.hpp"
#include "transfer/sftp_client.hpp"
#include "transfer/state.hpp"

namespace lf::transfer {

struct ActiveConnection {
  using Kind = Protocol;
  Kind kind = Kind::Ftp;
  std::unique_ptr<FtpClient> ftp;  // Ftp and Ftps
  std::unique_ptr<SshSession> ssh;  // Sftp
  // SSH connections replaced while lanes shared their channel: a lane holds its connection by
  // reference, so none ends before the last lane over it.
  std::vector<std::unique_ptr<SshSession>> retired;
};

// Lets go of the retired connections no lane shares any more.
void prune_retired(ActiveConnection& c);

// A remote session on the connection: over FTP the control connection itself, over SFTP the
// connection's channel (the error is libssh2's text). An SSH connection whose last wait was
// cut short (a Stop, a server that stopped answering) is replaced by a new log-in first, its
// waits bounded by `stop`. The caller holds the connection's lock.
Result<std::unique_ptr<RemoteSession>> open_session(ActiveConnection& c, const StopFn& stop = {});


// Dropping the connection closes its socket without a QUIT.
struct ConnectionWrapper {
  explicit ConnectionWrapper(ActiveConnection c) : conn(std::move(c)) {}
  // Held for a whole operation; a reconnect replaces `conn` under it.
  std::mutex mutex;
  ActiveConnection conn;
};

// While it lives, the SFTP waits of the wrapper's connection end as soon as `stop` answers
// true; `renew` installs it again on a connection that replaced the one held before. Its end
// takes it off whichever connection is held then.
class StopWatch {
 public:
  StopWatch(ConnectionWrapper& w, StopFn stop);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  void renew();

 private:
  ConnectionWrapper& w_;
  StopFn stop_;
};

// Connects and logs in; a refused user name or password fails as login_refused. `tls_mode` is compared exactly: "plain", "sftp"; "implicit" opens TLS
// at connect time; anything else (also "explicit" and the empty text) upgrades with AUTH TLS.
// Blocks for the whole exchange: call it on the blocking pool. Over SFTP every wait asks
// `stop`, which stays installed on the session.
Result<ActiveConnection> perform_connection(const std::string& host, uint16_t port, const std::string& username,
                                            const std::string& password, const std::string& tls_mode,
                                            const StopFn& stop = {});

// A new reference to the connection in the slot: "Not connected" when it is empty.
Result<std::shared_ptr<ConnectionWrapper>> take_connection(const FtpState& state);

void stamp_activity(const FtpState& state);

// The idle limit of the watchdog in seconds: 300, or LUMENFOLD_FTP_IDLE_SECS when set.
uint64_t idle_limit_secs();

}  // namespace lf::transfer
