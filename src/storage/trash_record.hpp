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

// The record of a Trash folder (canonical path). Anything missing, unreadable or malformed
// reads as the empty record; nothing is reported.
TrashManifest read_manifest(const std::string& trash_dir);

// Replaces the record through ".lumenfold-trash.json.tmp", fsync and rename. The previous
// record stays until the rename; a planted link at either name is never written through.
Status write_manifest(const std::string& trash_dir, const TrashManifest& manifest);

// The strict reader behind read_manifest: nullopt for anything that is not a valid record.
std::optional<TrashManifest> parse_manifest(std::string_view text);

// Compact JSON: {"entries":{"name":123,...}} with no white space and no final line break.
Result<std::string> encode_manifest(const TrashManifest& manifest);

}  // namespace lf::storage
