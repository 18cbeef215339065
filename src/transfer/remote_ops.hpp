// The blocking work of the remote listing and of delete, rename and make-directory on the
// held connection. Run on the blocking pool.
#pragma once
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/connection.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer {

inline constexpr const char* kBusyText = "FTP connection is currently busy with a transfer.";

// A remote path split at its last "/": the parent is "/" when that "/" is first or missing;
// the name is the rest, or the whole path.
struct RemoteSplit {
  std::string parent;
  std::string name;
};
RemoteSplit split_remote_path(const std::string& path);

// A child's path: no second "/" when the folder already ends in one.
std::string join_remote(const std::string& folder, const std::string& name);

// A name from a server is used only when it is one path component: not empty, ".", "..",
// and without "/", "\\" or NUL.
bool is_safe_remote_name(const std::string& name);

// Refuses a path that would put CR, LF or NUL on the wire.
Status check_remote_path(const std::string& path);

// Never waits: answers the busy text while another operation holds the connection.
Result<std::vector<FileEntry>> list_remote(ConnectionWrapper& w, const std::string& path);

// These wait for the connection's lock and hold it until they answer.
Result<std::string> remote_delete(ConnectionWrapper& w, const std::string& path, bool is_dir);
Result<std::string> remote_rename(ConnectionWrapper& w, const std::string& old_path, const std::string& new_path);
Result<std::string> remote_make_directory(ConnectionWrapper& w, const std::string& parent, const std::string& name,
                                          const std::string& path);

// The folder deletes, also used by later operations; the caller holds the connection's lock.
Status ftp_delete_recursive(FtpClient& ftp, const std::string& path);
Status sftp_delete_recursive(SftpChannel& sftp, const std::string& path);

}  // namespace lf::transfer
