// An SSH connection for SFTP over libssh2: TCP with time-outs, the handshake (asking first for
// the host-key types ~/.ssh/known_hosts records for the host), the server's host key checked
// against that file before any password goes out, and the password given by the "password"
// method or, where the server asks only that way, to keyboard-interactive prompts. Each
// operation opens its own SFTP channel (a session) on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "transfer/remote_session.hpp"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;

namespace lf::transfer {

class SshSession {
 public:
  // Errors carry their step's prefix ("TCP Connect failed: ", "SSH Handshake failed: ", ...).
  static Result<std::unique_ptr<SshSession>> connect(const std::string& host, uint16_t port,
                                                     const std::string& username, const std::string& password);
  // Frees the session and closes the socket; nothing is said to the server.
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  _LIBSSH2_SESSION* raw() const { return session_; }
  int socket() const { return fd_; }
  // libssh2's description of the session's last failure.
  std::string last_error() const;

 private:
  SshSession(int fd, _LIBSSH2_SESSION* s) : fd_(fd), session_(s) {}
  int fd_;
  _LIBSSH2_SESSION* session_;
};

// The remote session over one SFTP channel of an SSH connection; the channel is shut down
// when the session goes away. Errors the server answered with a status fail as refused,
// the others (a lost session) as network.
class SftpSession : public RemoteSession {
 public:
  // The error text is libssh2's, without a prefix.
  static Result<std::unique_ptr<SftpSession>> open(SshSession& ssh);
  ~SftpSession() override;
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  Protocol protocol() const override { return Protocol::Sftp; }
  std::optional<uint64_t> size(const std::string& path) override;
  Status make_folder(const std::string& path) override;
  Result<std::vector<FileEntry>> list(const std::string& path) override;
  TransferStatus store(const std::string& path, uint64_t offset, const ReadFn& read) override;
  TransferStatus retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status remove_folder(const std::string& path) override;
  Result<Resolved> resolve(const std::string& path, bool where = true) override;
  // Many paths over several SFTP channels at once, a request outstanding on each.
  std::vector<Result<Resolved>> resolve_all(const std::vector<std::string>& paths) override;

 private:
  SftpSession(SshSession& ssh, _LIBSSH2_SFTP* s) : ssh_(ssh), sftp_(s) {}
  // The last failure, with the SFTP status when the server answered one, and its kind.
  Err last_error() const;

  SshSession& ssh_;
  _LIBSSH2_SFTP* sftp_;
  std::unique_ptr<char[]> buf_;  // the store's write window, made on first need
  double rtt_secs_ = 1e9;       // the shortest open so far: one round trip
};

}  // namespace lf::transfer
