#include "transfer/connection.hpp"

#include <cstdlib>

#include "transfer/listing_parse.hpp"

namespace lf::transfer {

Result<ActiveConnection> perform_connection(const std::string& host, uint16_t port, const std::string& username,
                                            const std::string& password, const std::string& tls_mode,
                                            const StopFn& stop) {
  ActiveConnection out;
  if (tls_mode == "sftp") {
    auto ssh = SshSession::connect({host, port, username, password}, stop);
    if (!ssh) return ssh.err();
    out.kind = ActiveConnection::Kind::Sftp;
    out.ssh = std::move(ssh).value();
    return out;
  }
  FtpEndpoint ep{host, port, username, password, FtpSecurity::None};
  if (tls_mode != "plain") ep.security = tls_mode == "implicit" ? FtpSecurity::Implicit : FtpSecurity::Explicit;
  auto r = FtpClient::connect(ep);
  if (auto* e = std::get_if<FtpClient::ConnectError>(&r)) {
    switch (e->step) {
      case FtpClient::Step::Login:
        return err(ErrKind::login_refused, "FTP Login failed: " + e->text);
      case FtpClient::Step::Tls:
        return err((ep.security == FtpSecurity::Implicit ? "Implicit TLS Upgrade failed: "
                                                         : "Explicit TLS Upgrade failed: ") +
                   e->text);
      case FtpClient::Step::Connect:
        return err((ep.security == FtpSecurity::None ? "FTP Connect failed: " : "FTPS TCP Connect failed: ") +
                   e->text);
    }
  }
  out.kind = ep.security == FtpSecurity::None ? ActiveConnection::Kind::Ftp : ActiveConnection::Kind::Ftps;
  out.ftp = std::move(std::get<std::unique_ptr<FtpClient>>(r));
  return out;
}

Result<std::unique_ptr<RemoteSession>> open_session(ActiveConnection& c, const StopFn& stop) {
  if (c.kind != Protocol::Sftp) return std::unique_ptr<RemoteSession>(std::make_unique<FtpSession>(*c.ftp, c.kind));
  // A connection that cannot go on (libssh2 left inside a call that was cut short, a server
  // that ended the session) is replaced once by a new log-in.
  auto renew = [&]() -> Status {
    auto fresh = SshSession::connect(c.ssh->endpoint(), stop);
    if (!fresh) return fresh.err();
    prune_retired(c);
    if (c.ssh->shared_channel()) c.retired.push_back(std::move(c.ssh));
    c.ssh = std::move(fresh).value();
    return {};
  };
  if (!c.ssh->usable())
    if (auto st = renew(); !st) return st.err();
  auto s = SftpSession::open(*c.ssh);
  if (!s && c.ssh->cut() == SshSession::Cut::lost) {
    if (auto st = renew(); !st) return st.err();
    s = SftpSession::open(*c.ssh);
  }
  if (!s) return s.err();
  return std::unique_ptr<RemoteSession>(std::move(s).value());
}

void prune_retired(ActiveConnection& c) {
  std::erase_if(c.retired, [](const std::unique_ptr<SshSession>& s) { return !s->shared_channel(); });
}

StopWatch::StopWatch(ConnectionWrapper& w, StopFn stop) : w_(w), stop_(std::move(stop)) { renew(); }

StopWatch::~StopWatch() {
  if (w_.conn.ssh) w_.conn.ssh->set_stop({});
}

void StopWatch::renew() {
  if (w_.conn.ssh) w_.conn.ssh->set_stop(stop_);
}

Result<std::shared_ptr<ConnectionWrapper>> take_connection(const FtpState& state) {
  // std::mutex cannot be left broken: a holder that throws releases it on the way out.
  std::lock_guard lock(state.connection->mutex);
  if (!state.connection->connection) return err("Not connected");
  return state.connection->connection;
}

void stamp_activity(const FtpState& state) { state.last_activity->store(now_epoch_secs()); }

uint64_t idle_limit_secs() {
  if (const char* v = std::getenv("LUMENFOLD_FTP_IDLE_SECS"); v && *v)
    if (auto n = parse_unsigned(v)) return *n;
  return 300;
}

}  // namespace lf::transfer
