// AssetItem: one sorted unit of a shoot (a stack of bracketed exposures, a video or a folder).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::media {

enum class AssetType { Bracket, Video, Folder };

struct AssetItem {
  std::string id;
  std::string primary_path;
  std::vector<std::string> all_exposures;
  std::string room_label;
  uint64_t timestamp = 0;
  uint64_t created = 0;
  AssetType asset_type = AssetType::Bracket;
  std::string name;
  // The shown file's inode and modification time: a thumbnail kept for the item stands only while
  // this stays the same. Written by the scans after the eight fields; never read back.
  std::string primary_stamp;

  bool operator==(const AssetItem&) const = default;
};

const char* asset_type_name(AssetType t);

// The JSON object with the eight keys in declaration order, then "primary_stamp" when known.
OrderedJson asset_to_json(const AssetItem& a);

// Strict reader: an object with all eight keys (others ignored) or an array of exactly the
// eight values in order. Failure texts are the reasons of the invalid-args text.
Result<AssetItem> asset_from_json(const Json& v);
// A JSON array of assets, each read by `asset_from_json`.
Result<std::vector<AssetItem>> asset_list_from_json(const Json& v);

}  // namespace lf::media
