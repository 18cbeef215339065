// The folder scan: sub-folders and videos as items of their own, photos grouped into stacks
// of bracketed exposures, each with its primary exposure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "media/asset.hpp"

namespace lf::media {

// What the scan keeps of one photo while it groups.
struct ImageEntry {
  uint64_t modified = 0;  // ms since 1970; 0 when unreadable or before 1970
  uint64_t created = 0;   // ms since 1970; modified where the file system has no birth time
  double exposure = 0;    // seconds; 0 when unknown
  uint64_t capture = 0;   // seconds since midnight; 0 when unknown
  bool steady = false;  // unchanged while its EXIF was read, so `exposure` stands
  std::string path;     // as text (invalid UTF-8 replaced)
  std::string name;
  std::string source;   // the path as the file system spells it, for reading; empty when `path` is it
  std::string stamp;    // the file's identity and time, for `AssetItem::primary_stamp`

  const std::string& readable() const { return source.empty() ? path : source; }
};

// Splits photos (already in name order) into brackets: answers, per stack, the indexes of
// its photos in order.
std::vector<std::vector<size_t>> group_brackets(const std::vector<ImageEntry>& photos);

// Lists `folder` into items labelled "Unsorted", ordered by timestamp. Fails with
// "Path is not a valid directory" or the system's listing error.
Result<std::vector<AssetItem>> scan_dir_inner(const std::string& folder);

// The stack's primary exposure: the path at index n/2 of the paths sorted by exposure time
// (stable). `paths` is not empty.
std::string get_primary_exposure(const std::vector<std::string>& paths);

// A fresh random UUID version 4, lower-case and hyphenated.
std::string new_asset_id();

}  // namespace lf::media
