// An SSH connection for SFTP over libssh2: TCP with time-outs, the handshake, the server's
// host key checked against ~/.ssh/known_hosts before any password goes out, and password
// authentication. Each operation opens its own SFTP channel on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"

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
  // libssh2's description of the session's last failure.
  std::string last_error() const;

 private:
  SshSession(int fd, _LIBSSH2_SESSION* s) : fd_(fd), session_(s) {}
  int fd_;
  _LIBSSH2_SESSION* session_;
};

// One SFTP channel, shut down when it goes away.
class SftpChannel {
 public:
  // The error text is libssh2's, without a prefix.
  static Result<std::unique_ptr<SftpChannel>> open(SshSession& ssh);
  ~SftpChannel();
  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;

  _LIBSSH2_SFTP* raw() const { return sftp_; }
  SshSession& session() const { return ssh_; }
  // The last failure, with the SFTP status when the server answered one.
  std::string last_error() const;

 private:
  SftpChannel(SshSession& ssh, _LIBSSH2_SFTP* s) : ssh_(ssh), sftp_(s) {}
  SshSession& ssh_;
  _LIBSSH2_SFTP* sftp_;
};

// Renames with OpenSSH's posix-rename extension (replaces an existing target), on a
// channel of its own; for servers that refuse a plain rename onto an existing name.
Status sftp_posix_rename(SshSession& ssh, const std::string& from, const std::string& to);

}  // namespace lf::transfer
