// The remote session over an FTP client: the folder it last entered, the folders whose making
// the server refused, proftpd's leftover hidden stores, the size check after a TLS 1.3 upload,
// and links resolved by CWD and PWD.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/remote_session.hpp"

namespace lf::transfer {

// How long a lane's log-in may take a try: a Stop while lanes open still ends within 5 s.
inline constexpr std::chrono::milliseconds kLaneLoginBound{3000};

// The remote session over an FTP client. Names in listings are in the reversible form of
// escape_name_bytes, and every path it is given goes to the server as the bytes that form
// stands for, so a name that is not UTF-8 names exactly its entry. It remembers the folder it last entered (until
// libcurl opens another control connection), so files of one folder need one CWD; every
// other command names the whole path or a name in that folder.
class FtpSession : public RemoteSession {
 public:
  FtpSession(FtpClient& ftp, Protocol protocol) : ftp_(ftp), protocol_(protocol) {}
  // A session that owns its client (a lane): the client's connection ends with it.
  FtpSession(std::unique_ptr<FtpClient> own, Protocol protocol)
      : own_(std::move(own)), ftp_(*own_), protocol_(protocol) {}
  FtpClient& client() { return ftp_; }
  Protocol protocol() const override { return protocol_; }
  std::optional<uint64_t> size(const std::string& path) override;
  Status make_folder(const std::string& path) override;
  Result<std::vector<FileEntry>> list(const std::string& path) override;
  Result<std::vector<FileEntry>> list_unfollowed(const std::string& path) override;
  TransferStatus store(const std::string& path, uint64_t offset, const ReadFn& read) override;
  TransferStatus retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status remove_folder(const std::string& path) override;
  Result<Resolved> resolve(const std::string& path, bool where = true) override;
  // A new log-in to the same server as the same user; nothing when the server refuses it
  // (too many connections, a refused log-in, a refused connect) or has not taken it within
  // kLaneLoginBound a try, which the log tells.
  std::unique_ptr<RemoteSession> open_lane() override;
  std::function<std::unique_ptr<RemoteSession>()> lane_opener() override;

 private:
  // CWD unless already there: a refusal fails as path_rejected with the reply line, a lost
  // connection as network.
  Status enter(const std::string& folder);
  bool in(const std::string& folder) const;
  void entered(const std::string& folder);
  // Whether the parent's listing holds `path` as a folder.
  bool listed_in_parent(const std::string& path);
  TransferStatus store_once(const std::string& path, uint64_t offset, const ReadFn& read);
  // Removes the server's leftover hidden upload of `path` (proftpd HiddenStores); true when
  // there was one and it went.
  bool removed_hidden_store(const std::string& path);

  std::unique_ptr<FtpClient> own_;  // a lane's own client; empty over the held connection
  FtpClient& ftp_;
  Protocol protocol_;
  std::string folder_;  // empty: not known
  uint64_t folder_connection_ = 0;
  std::map<std::string, std::string> refused_folders_;  // folder -> the server's refusal of its MKD
};

}  // namespace lf::transfer
