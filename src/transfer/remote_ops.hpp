// The blocking work of the remote listing and of delete, rename and make-directory on the
// held connection. Run on the blocking pool.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "transfer/connection.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/remote_session.hpp"

namespace lf::transfer {

inline constexpr const char* kBusyText = "FTP connection is currently busy with a transfer.";

// A name from a server is used only when it is one path component: not empty, ".", "..",
// and without "/", "\\" or NUL.
bool is_safe_remote_name(const std::string& name);

// Refuses a path that would put CR, LF or NUL on the wire.
Status check_remote_path(const std::string& path);

// Refuses a path a single-item command (rename, delete, make folder, download, upload) would
// act on when one of its parts is not one name: ".", "..", or a part holding "\\" or NUL. A
// name a server listed ("../x") can then never reach outside the folder it was listed in.
Status check_item_path(const std::string& path);

// Logs the walks' line for a listed name left out as unsafe.
void log_unsafe_name(const std::string& folder);

// Never waits: answers the busy text while another operation holds the connection. Names
// that are not one path component are left out, with the walks' "Skipping" line.
Result<std::vector<FileEntry>> list_remote(ConnectionWrapper& w, const std::string& path);

// Puts in each listed link's place what it leads to (a folder, or a file of that file's
// size); a link that leads nowhere, or where the server will not follow it, stays listed as
// a file under its own name and size.
void resolve_links(RemoteSession& s, const std::string& folder, std::vector<FileEntry>& entries);

// The entry of `path` in its folder's listing, links marked; nothing when the folder cannot
// be listed or does not hold it.
std::optional<FileEntry> listed_entry(RemoteSession& s, const std::string& path);

// A remote path with "." and ".." worked out and no repeated "/"; `base` is the folder a
// relative path starts in.
std::string normal_remote_path(const std::string& base, const std::string& path);
// Whether `path` is `folder` or lies below it (both normal).
bool inside_folder(const std::string& path, const std::string& folder);

// Where the folder `path` really is, as the server tells it (links resolved), normal; empty
// when it does not tell, or cannot be entered.
std::string real_folder(RemoteSession& s, const std::string& path);

// These wait for the connection's lock and hold it until they answer.
Result<std::string> remote_delete(ConnectionWrapper& w, const std::string& path, bool is_dir);
Result<std::string> remote_rename(ConnectionWrapper& w, const std::string& old_path, const std::string& new_path);
Result<std::string> remote_make_directory(ConnectionWrapper& w, const std::string& parent, const std::string& name,
                                          const std::string& path);

// How deep a recursive walk of a remote folder goes: a folder that lists itself (a link loop on
// the server) would be walked until the path grew too long; real shoots are nowhere near this.
inline constexpr int kMaxRemoteFolderDepth = 64;

// Deletes a folder with everything in it, and nothing else: links inside are removed as
// links, and a folder whose identity the server gives as one outside it or one already
// walked (a link it lists as a folder) is removed as one entry, never walked. `unique` is
// the server's identity of the folder, where its parent's listing gave one. The caller holds
// the connection's lock.
Status delete_recursive(RemoteSession& s, const std::string& path, uint64_t unique = 0);

}  // namespace lf::transfer
