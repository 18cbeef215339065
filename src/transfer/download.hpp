// The download behind `ftp_download`: one remote file, or a remote folder with everything
// below it, copied into a local folder over the held connection through the progress
// reader. Each file is written under a temporary name beside its target and renamed into
// place only when complete, so a failed download never destroys the earlier local file.
#pragma once
#include <string>

#include "common/result.hpp"
#include "transfer/connection.hpp"
#include "transfer/progress.hpp"

namespace lf::transfer {

// Answers "Download successful" or an error text; holds the connection's lock to its end.
Result<std::string> run_download(ConnectionWrapper& w, const std::string& remote_path, const std::string& local_dir,
                                 bool is_dir, const ProgressSettings& progress);

// The folder walk into the folder `name` of the chosen `local_dir`; the caller holds the
// connection's lock. Everything is written below the chosen folder through descriptors opened
// without following links, so nothing lands outside it even when a folder is swapped for a
// link while the walk runs.
Status download_recursive(RemoteSession& s, const std::string& remote, const std::string& local_dir,
                          const std::string& name, const ProgressSettings& progress);

}  // namespace lf::transfer
