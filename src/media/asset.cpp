#include "media/asset.hpp"

#include <array>

namespace lf::media {
namespace {

constexpr std::array<const char*, 8> kFields = {"id", "primary_path", "all_exposures", "room_label",
                                                "timestamp", "created", "asset_type", "name"};

// Every text of an item names a file, a folder or a room: a NUL would cut it short.
Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  if (has_nul(v.get_ref<const std::string&>())) return err(ErrKind::invalid, invalid_value(v, kNoNulExpected));
  return v.get<std::string>();
}

Result<uint64_t> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return err(invalid_value(v, "u64"));
  return err(invalid_type(v, "u64"));
}

Result<std::vector<std::string>> read_texts(const Json& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto t = read_text(e);
    if (!t) return err(t.error());
    out.push_back(std::move(t).value());
  }
  return out;
}

Result<AssetType> read_type(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "variant identifier"));
  const auto& s = v.get_ref<const std::string&>();
  if (s == "Bracket") return AssetType::Bracket;
  if (s == "Video") return AssetType::Video;
  if (s == "Folder") return AssetType::Folder;
  return err("unknown variant `" + s + "`, expected one of `Bracket`, `Video`, `Folder`");
}

// Fills field `i` of `a` from `v`.
Status read_field(size_t i, const Json& v, AssetItem& a) {
  switch (i) {
    case 0: case 1: case 3: case 7: {
      auto t = read_text(v);
      if (!t) return err(t.error());
      (i == 0 ? a.id : i == 1 ? a.primary_path : i == 3 ? a.room_label : a.name) = std::move(t).value();
      return {};
    }
    case 2: {
      auto t = read_texts(v);
      if (!t) return err(t.error());
      a.all_exposures = std::move(t).value();
      return {};
    }
    case 4: case 5: {
      auto n = read_u64(v);
      if (!n) return err(n.error());
      (i == 4 ? a.timestamp : a.created) = *n;
      return {};
    }
    default: {
      auto t = read_type(v);
      if (!t) return err(t.error());
      a.asset_type = *t;
      return {};
    }
  }
}

}  // namespace

const char* asset_type_name(AssetType t) {
  switch (t) {
    case AssetType::Bracket: return "Bracket";
    case AssetType::Video: return "Video";
    case AssetType::Folder: return "Folder";
  }
  return "Bracket";
}

OrderedJson asset_to_json(const AssetItem& a) {
  OrderedJson j;
  j["id"] = a.id;
  j["primary_path"] = a.primary_path;
  j["all_exposures"] = a.all_exposures;
  j["room_label"] = a.room_label;
  j["timestamp"] = a.timestamp;
  j["created"] = a.created;
  j["asset_type"] = asset_type_name(a.asset_type);
  j["name"] = a.name;
  if (!a.primary_stamp.empty()) j["primary_stamp"] = a.primary_stamp;
  return j;
}

Result<AssetItem> asset_from_json(const Json& v) {
  AssetItem a;
  if (v.is_array()) {
    if (v.size() != kFields.size())
      return err("invalid length " + std::to_string(v.size()) + ", expected struct AssetItem with 8 elements");
    for (size_t i = 0; i < kFields.size(); ++i)
      if (auto s = read_field(i, v[i], a); !s) return err(s.error());
    return a;
  }
  if (!v.is_object()) return err(invalid_type(v, "struct AssetItem"));
  for (size_t i = 0; i < kFields.size(); ++i) {
    auto it = v.find(kFields[i]);
    if (it == v.end()) return err(std::string("missing field `") + kFields[i] + "`");
    if (auto s = read_field(i, *it, a); !s) return err(s.error());
  }
  return a;
}

Result<std::vector<AssetItem>> asset_list_from_json(const Json& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<AssetItem> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto a = asset_from_json(e);
    if (!a) return a.err();
    out.push_back(std::move(a).value());
  }
  return out;
}

}  // namespace lf::media
