// The remote session over the SFTP channel of an SSH connection (ssh_session.hpp). Every
// call waits through the connection's own bounded, stoppable waits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "transfer/remote_session.hpp"
#include "transfer/sftp_lane.hpp"
#include "transfer/sftp_writer.hpp"
#include "transfer/ssh_session.hpp"

struct _LIBSSH2_SFTP;

namespace lf::transfer {

// The remote session over the connection's SFTP channel, kept for the next operation unless
// this one lost it. Names in listings are in the reversible form of escape_name_bytes, and
// every path it is given goes to the server as the bytes that form stands for, as over FTP.
// Errors the server answered with a status fail as refused, a wait the caller's stop cut
// short as cancelled, the others (a lost session) as network.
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
  std::vector<Status> make_folders(const std::vector<std::string>& paths) override;
  Result<std::vector<FileEntry>> list(const std::string& path) override;
  TransferStatus store(const std::string& path, uint64_t offset, const ReadFn& read) override;
  TransferStatus retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status remove_folder(const std::string& path) override;
  Result<Resolved> resolve(const std::string& path, bool where = true) override;
  // Many paths over several SFTP channels at once, a request outstanding on each.
  std::vector<Result<Resolved>> resolve_all(const std::vector<std::string>& paths) override;
  // A lane on this connection's second channel, shared with this session and every other
  // lane; each may be used from a thread of its own. While one lives, this session and any
  // other opened on the connection go over that channel too (downloads refused: none runs
  // beside the lanes). Nothing when the server refuses a second channel. Lanes end before
  // the connection does (a reconnect replaces it).
  std::unique_ptr<RemoteSession> open_lane() override;

 private:
  SftpSession(SshSession& ssh, _LIBSSH2_SFTP* s) : ssh_(ssh), sftp_(s) {}
  TransferStatus store_on_session(const std::string& path, uint64_t offset, const ReadFn& read);
  // The pipelined channel, opened on first need unless the server refused it.
  Result<SftpWriter*> writer();
  // The last failure, with the SFTP status when the server answered one, and its kind; a
  // failure that is no answer marks the channel lost.
  Err last_error();

  SshSession& ssh_;
  _LIBSSH2_SFTP* sftp_;
  std::shared_ptr<SftpWriter> writer_;
  std::unique_ptr<SftpLane> shared_;  // this session's own requests once lanes share the channel
  bool writer_refused_ = false;  // the server would not open a second channel
  std::unique_ptr<char[]> buf_;  // the store's write window, made on first need
  double rtt_secs_ = 1e9;       // the shortest open so far: one round trip
  bool lost_ = false;
};

}  // namespace lf::transfer
