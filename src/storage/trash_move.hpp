// Moving everything directly inside a folder into the Trash (emptying), or only what the
// automatic cleanup may take (the sweep), recording each moved item in the Trash record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "storage/clock.hpp"

namespace lf::storage {

struct TrashMoveResult {
  std::vector<std::string> moved;  // names in the Trash, in the order moved
  uint64_t moved_count = 0;
  uint64_t moved_bytes = 0;        // saturating
  std::vector<std::string> failed; // "<name> (<error>)", then "trash record (<error>)"
  uint64_t kept = 0;               // entries the sweep left in place
};
Json to_json(const TrashMoveResult& r);

// Checks the two folders (refusing with the user-facing text), then moves each entry of
// `source` into `trash` under a free name, never stopping at one failure. The sweep moves
// only entries born at or after `armed_at` whose last change is older than `max_age_secs`.
// All items of one call share one "now", read from `clock` once; items already in the Trash
// that its record lacks are recorded with that time too.
Result<TrashMoveResult> move_contents_to_trash(const std::string& source, const std::string& trash, bool sweep,
                                               uint64_t max_age_secs, std::optional<uint64_t> armed_at,
                                               const Clock& clock = now_secs);

// A path in `trash` for `name` that no entry holds: the name itself, else "stem (N).ext" for
// N from 2 to 9999, else "stem (<now>)". The Trash record's names never count as free.
std::string unique_destination(const std::string& trash, const std::string& name, uint64_t now);

// Birth time of the entry itself (links not followed); none where the file system has none.
std::optional<int64_t> created_secs(const std::string& path);

// Newest modification time of a folder and everything inside it (links not followed).
std::optional<int64_t> newest_mtime_in_tree(const std::string& path);

}  // namespace lf::storage
