// A remote session over a shared SFTP channel (sftp_writer.hpp): every operation is a request
// of its own among the others in flight, so several lanes, each on its own thread, use one
// SSH connection at once. Paths and error texts are as SftpSession gives them.
#pragma once
#include <memory>
#include <string>

#include "transfer/remote_session.hpp"
#include "transfer/sftp_writer.hpp"

namespace lf::transfer {

class SftpLane : public RemoteSession {
 public:
  explicit SftpLane(std::shared_ptr<SftpWriter> channel) : ch_(std::move(channel)) {}

  Protocol protocol() const override { return Protocol::Sftp; }
  std::optional<uint64_t> size(const std::string& path) override;
  Status make_folder(const std::string& path) override;
  std::vector<Status> make_folders(const std::vector<std::string>& paths) override;
  Result<std::vector<FileEntry>> list(const std::string& path) override;
  TransferStatus store(const std::string& path, uint64_t offset, const ReadFn& read) override;
  // Downloads go over the connection's own session: a lane carries uploads.
  TransferStatus retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status remove_folder(const std::string& path) override;
  Result<Resolved> resolve(const std::string& path, bool where = true) override;

 private:
  // A request answered by a status: OK, or the server's refusal in libssh2's wording.
  Status status_call(int type, const std::string& payload, const char* what = "SFTP Protocol Error");

  std::shared_ptr<SftpWriter> ch_;
};

}  // namespace lf::transfer
