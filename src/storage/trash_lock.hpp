// One lock per canonical Trash folder: moves, sweeps, purges and empties of one Trash run one
// after another, so no operation's record update is lost to another's.
#pragma once
#include <mutex>
#include <string>

namespace lf::storage {

// Blocks until the Trash folder's lock is free; held until the returned object goes away.
// Only for the blocking pool: it holds the thread while it waits.
std::unique_lock<std::mutex> lock_trash(const std::string& canonical_trash);

}  // namespace lf::storage
