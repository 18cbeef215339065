// What the upload, download, listing and remote operations need of a server, over the held
// connection: sizes, folders, listings, storing and retrieving files, rename and remove.
// FTP and FTPS implement it over libcurl (ftp_client), SFTP over libssh2 (sftp_client).
// Error texts are the implementation's own (a server's reply line, libssh2's description);
// callers put the prefix of their answer before them. A session is used by one thread at a
// time, under the connection's lock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer {

enum class Protocol { Ftp, Ftps, Sftp };

// Where a transfer stopped: opening the remote file (or entering its folder), on the local
// side (the caller's callback failed), or in the remote stream.
enum class TransferStep { open, local, remote };
struct TransferError {
  TransferStep step;
  Err err;
};
using TransferStatus = std::optional<TransferError>;

class RemoteSession {
 public:
  virtual ~RemoteSession() = default;
  virtual Protocol protocol() const = 0;

  // The size of a file, or nothing when it cannot be learned.
  virtual std::optional<uint64_t> size(const std::string& path) = 0;

  // Makes one folder. FTP fails as path_rejected when the parent cannot be entered.
  virtual Status make_folder(const std::string& path) = 0;
  // Makes folders none of which lies inside another, each with make_folder's result; a
  // session that can keep several requests in flight sends them all at once.
  virtual std::vector<Status> make_folders(const std::vector<std::string>& paths) {
    std::vector<Status> out;
    for (const auto& p : paths) out.push_back(make_folder(p));
    return out;
  }

  // The folder's entries in the server's order, without "." and "..". A folder the server
  // does not have fails as not_found "<path>: no such folder on this server"; one it has but
  // will not open fails as refused with the server's own text; over FTP a refused LIST gives
  // none (servers answer a refusal for an empty one); a listing that breaks off fails with its
  // cause, one past its cap as too_large.
  virtual Result<std::vector<FileEntry>> list(const std::string& path) = 0;

  // The same listing with every link marked as one, as the folder holds it: a server may
  // list a link as what it leads to (MLSD), and a walk must never take it for a folder of
  // its own. Fails as unverifiable when the server will not show which entries are links.
  virtual Result<std::vector<FileEntry>> list_unfollowed(const std::string& path) { return list(path); }

  // Stores the bytes of `read` (0 = end) as `path`; an `offset` above 0 appends them after
  // that many bytes of the remote file. A server refusal fails as refused, a refused resume
  // as resume_refused, a folder that cannot be entered (FTP) as path_rejected, a data
  // connection that failed before the transfer began (FTP) as data_connection.
  using ReadFn = std::function<Result<size_t>(char* buf, size_t len)>;
  virtual TransferStatus store(const std::string& path, uint64_t offset, const ReadFn& read) = 0;

  // Opens `path`, tells `opened` its size (0 when unknown), then hands its bytes to `write`.
  using OpenedFn = std::function<Status(uint64_t size)>;
  using WriteFn = std::function<Status(const char* data, size_t len)>;
  virtual TransferStatus retrieve(const std::string& path, const OpenedFn& opened, const WriteFn& write) = 0;

  // What `path` leads to once links are followed: a folder, or a file of `size` bytes; `real`
  // is the path with its links resolved where the server tells it, else empty. A path that
  // leads nowhere (a dangling link) fails as not_found. Without `where`, `real` may be left
  // empty to spare a round trip.
  struct Resolved {
    bool is_dir = false;
    uint64_t size = 0;
    std::string real;
  };
  virtual Result<Resolved> resolve(const std::string& path, bool where = true) = 0;
  // What each path leads to (no `real`), in order; a server that can take many requests at
  // once is asked them together.
  virtual std::vector<Result<Resolved>> resolve_all(const std::vector<std::string>& paths) {
    std::vector<Result<Resolved>> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(resolve(p, false));
    return out;
  }

  // Renames, replacing an existing target where the server allows it.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Removes one file (FTP fails as path_rejected when its folder cannot be entered), or one
  // empty folder.
  virtual Status remove_file(const std::string& path) = 0;
  virtual Status remove_folder(const std::string& path) = 0;

  // Another session to the same server for the upload batch's own use, carrying files beside
  // this one; nothing when the server or protocol gives none. It ends when destroyed.
  virtual std::unique_ptr<RemoteSession> open_lane() { return nullptr; }
  // What opens such sessions from a copy of what it needs, so that it may be called on other
  // threads while this session is used or gone; nothing when they must come from open_lane.
  virtual std::function<std::unique_ptr<RemoteSession>()> lane_opener() { return nullptr; }
};

// "FTP", "FTPS" or "SFTP", as the answers name them.
inline const char* protocol_label(Protocol p) {
  return p == Protocol::Sftp ? "SFTP" : p == Protocol::Ftps ? "FTPS" : "FTP";
}

// A remote path split at its last "/": the parent is "/" when that "/" is first or missing;
// the name is the rest, or the whole path.
struct RemoteSplit {
  std::string parent;
  std::string name;
};
RemoteSplit split_remote_path(const std::string& path);

// A child's path: no second "/" when the folder already ends in one.
std::string join_remote(const std::string& folder, const std::string& name);

}  // namespace lf::transfer
