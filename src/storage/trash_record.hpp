// The Trash record: which items the core moved into a Trash folder, and when.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf::storage {

inline constexpr const char* kRecordName = ".lumenfold-trash.json";
inline constexpr const char* kRecordTmpName = ".lumenfold-trash.json.tmp";

struct TrashManifest {
  // Name of an item directly inside the Trash -> seconds since the epoch it was moved in.
  std::map<std::string, uint64_t> entries;
};

// The largest record read; far above one entry per item a Trash can hold.
inline constexpr size_t kMaxRecordBytes = 8u << 20;

// The record of a Trash folder (canonical path) for an operation about to change the Trash.
// Anything missing, unreadable or malformed reads as the empty record, except a record that
// is not a regular file (a FIFO, a device) or is larger than kMaxRecordBytes: that refuses
// the operation, so nothing changes while it is there.
Result<TrashManifest> load_manifest(const std::string& trash_dir);

// The same, with a refused record read as empty too.
TrashManifest read_manifest(const std::string& trash_dir);

// Adds an entry, with `now`, for every item directly inside the Trash that the record does
// not hold: an operation killed between its moves and its record write left them there.
// Answers how many were added. Names that are not UTF-8 cannot be recorded and stay out.
size_t record_unlisted_items(const std::string& trash_dir, TrashManifest& manifest, uint64_t now);

// The failure text a Trash operation lists when its record write failed.
std::string record_not_saved_text(const std::string& write_error);

// Replaces the record through ".lumenfold-trash.json.tmp", fsync and rename. The previous
// record stays until the rename; a planted link at either name is never written through;
// a failed write removes the temporary file.
Status write_manifest(const std::string& trash_dir, const TrashManifest& manifest);

// The strict reader behind read_manifest: nullopt for anything that is not a valid record.
std::optional<TrashManifest> parse_manifest(std::string_view text);

// Compact JSON: {"entries":{"name":123,...}} with no white space and no final line break.
Result<std::string> encode_manifest(const TrashManifest& manifest);

}  // namespace lf::storage
