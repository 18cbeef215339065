// Deleting for good: the Trash's recorded items by age, or everything inside a folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"
#include "storage/clock.hpp"

namespace lf::storage {

struct ClearResult {
  uint64_t removed = 0;             // entries deleted, a folder with its contents counting as one
  std::vector<std::string> failed;  // "<name> (<error>)", then "trash record (<error>)" for the purge
};
Json to_json(const ClearResult& r);

// Deletes the recorded items held longer than `max_age_secs` (strictly before now minus the
// age), forgets entries whose items are gone, and always rewrites the record. Items without
// an entry are not touched: they are recorded as found now, so their age counts from here.
Result<ClearResult> purge_trash(const std::string& trash, uint64_t max_age_secs, const Clock& clock = now_secs);

// Deletes every entry directly inside the folder (folders with their contents, links as
// links), the Trash record included. The folder itself stays. With `refuse_link`, a path that
// is itself a link is refused rather than followed (any folder may be named, so emptying what
// a link leads to would reach past what the caller named); the Trash folder, which the moves
// and the purge follow, may be a link.
Result<ClearResult> clear_contents(const std::string& folder, bool refuse_link = false);

}  // namespace lf::storage
