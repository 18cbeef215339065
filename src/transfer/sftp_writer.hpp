// Stores files over an SFTP channel of its own, its writes pipelined as OpenSSH's client sends
// them: a write goes out whenever the channel's window has room and the server's answers are
// read as they come. libssh2 1.10's own writes wait for an answer after each window's worth,
// which keeps a server with a small window (dropbear's 24 KiB) idle half the time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/remote_session.hpp"
#include "transfer/ssh_session.hpp"

namespace lf::transfer {

// The name of an SFTP status code, or null for one it does not know.
const char* sftp_status_name(unsigned long code);

class SftpWriter {
 public:
  // Starts the channel and its SFTP session (version 3).
  static Result<std::unique_ptr<SftpWriter>> open(SshSession& ssh);
  // Ends the channel in order.
  ~SftpWriter();
  SftpWriter(const SftpWriter&) = delete;
  SftpWriter& operator=(const SftpWriter&) = delete;

  // As RemoteSession::store, for the path's own bytes, with at most `window_for(seconds the
  // open took)` bytes of writes unanswered. A status the server answered fails as refused
  // (with libssh2's wording), a Stop as cancelled, anything else as network. After a failure
  // answers may still be on their way: the writer is not used again.
  TransferStatus store(const std::string& path, uint64_t offset, const RemoteSession::ReadFn& read,
                       const std::function<size_t(double)>& window_for);

 private:
  SftpWriter(SshSession& ssh, _LIBSSH2_CHANNEL* ch) : ssh_(ssh), ch_(ch) {}
  struct Packet {
    int type = 0;
    uint32_t id = 0;
    std::string body;  // after the id
  };
  // One whole packet out, waiting as needed.
  Status send(const std::string& packet);
  // Moves what the channel holds into the inbox without waiting; false when the channel failed.
  Status pull(bool& got);
  // One whole packet from the inbox, if there is one.
  bool take(Packet& p);
  // One whole packet, waiting as needed.
  Result<Packet> receive();
  Err failure() const;

  SshSession& ssh_;
  _LIBSSH2_CHANNEL* ch_;
  uint32_t next_id_ = 1;
  std::string inbox_;
  std::string out_;  // the requests being sent, its buffer kept from one file to the next
  std::vector<char> stage_;  // bytes read from the local file, not yet in a write
  size_t stage_at_ = 0, stage_end_ = 0;
};

}  // namespace lf::transfer
