#include "media/sorter_commands.hpp"

#include "dispatch/dispatcher.hpp"
#include "media/bracket_scan.hpp"
#include "media/folder_stamp.hpp"
#include "media/rooms.hpp"
#include "media/sorter_ops.hpp"

namespace lf::media {
namespace {

Answer items_answer(Result<std::vector<AssetItem>> r) {
  if (!r) return Answer::failure(r.error());
  Json out = Json::array();
  for (const auto& a : *r) out.push_back(asset_to_json(a));
  return Answer::success(std::move(out));
}

Answer paths_answer(Result<std::vector<std::string>> r) {
  if (!r) return Answer::failure(r.error());
  return Answer::success(Json(*r));
}

// The binder keeps assets as JSON and runs these checks in binding order; a body's parse of a
// checked value cannot fail.
Status check_asset(const Json& v) {
  auto a = asset_from_json(v);
  if (!a) return a.err();
  return {};
}

Status check_asset_list(const Json& v) {
  auto a = asset_list_from_json(v);
  if (!a) return a.err();
  return {};
}

AssetItem asset_arg(const Invocation& inv, std::string_view key) { return asset_from_json(inv.args.json(key)).value(); }

std::vector<AssetItem> asset_list_arg(const Invocation& inv, std::string_view key) {
  return asset_list_from_json(inv.args.json(key)).value();
}

}  // namespace

void register_sorter_commands(CommandTable& table) {
  // With `ifChangedSince` (a stamp from an earlier answer) the answer is {"stamp", "items"}, or
  // {"stamp", "unchanged": true} without a scan when the folder's stamp is still that one.
  table.add({.name = "scan_directory", .mode = Mode::Task,
             .params = {{"folderPath", Kind::Path}, {"ifChangedSince", Kind::OptI64}},
             .body = [](Invocation& inv) {
               const std::string& folder = inv.args.text("folderPath");
               const auto since = inv.args.opt_i64("ifChangedSince");
               if (!since) return items_answer(scan_dir_inner(folder));
               // Taken before the scan: a change while it runs makes the next stamp differ.
               const uint64_t stamp = folder_stamp(folder);
               if (stamp != 0 && static_cast<int64_t>(stamp) == *since)
                 return Answer::success(Json{{"stamp", stamp}, {"unchanged", true}});
               Answer items = items_answer(scan_dir_inner(folder));
               if (!items.ok) return items;
               return Answer::success(Json{{"stamp", stamp}, {"items", std::move(items.value)}});
             }});

  table.add({.name = "scan_sorted_shoot", .mode = Mode::Task,
             .params = {{"shootFolder", Kind::Path}},
             .body = [](Invocation& inv) { return items_answer(scan_sorted_shoot(inv.args.text("shootFolder"))); }});

  table.add({.name = "commit_sorted_stacks", .mode = Mode::Task,
             .params = {{"stacks", Kind::Json, check_asset_list}, {"outputFolder", Kind::Path}},
             .body = [](Invocation& inv) {
               // The page marks a reel copy with `copy_of`, a key the asset reader passes over.
               std::vector<bool> copies;
               for (const auto& s : inv.args.json("stacks")) copies.push_back(s.is_object() && s.contains("copy_of") && s["copy_of"].is_string());
               auto done = commit_sorted_stacks(asset_list_arg(inv, "stacks"), inv.args.text("outputFolder"), copies);
               if (done.status) return Answer::success();
               Json placed = Json::array();
               for (const auto& p : done.placed)
                 placed.push_back({{"id", p.id}, {"from", p.from}, {"to", p.to}, {"moved", p.moved}});
               return Answer::failure(done.status.error(), Json{{"placed", std::move(placed)}});
             }});

  table.add({.name = "move_sorted_asset", .mode = Mode::Task,
             .params = {{"shootFolder", Kind::Path}, {"files", Kind::PathList}, {"targetRoom", Kind::Path}},
             .body = [](Invocation& inv) {
               return paths_answer(move_sorted_asset(inv.args.text("shootFolder"), inv.args.texts("files"),
                                                     inv.args.text("targetRoom")));
             }});

  table.add({.name = "unsort_asset", .mode = Mode::Task,
             .params = {{"files", Kind::PathList}, {"targetDir", Kind::Path}},
             .body = [](Invocation& inv) {
               return paths_answer(unsort_asset(inv.args.texts("files"), inv.args.text("targetDir")));
             }});

  table.add({.name = "rename_asset", .mode = Mode::Task,
             .params = {{"stack", Kind::Json, check_asset}, {"newNames", Kind::PathList}},
             .body = [](Invocation& inv) {
               return Answer::from(rename_asset(asset_arg(inv, "stack"), inv.args.texts("newNames")));
             }});

  // Listed as synchronous, but removing a whole folder must not hold the window's thread:
  // it runs as a task and answers the same JSON.
  table.add({.name = "delete_asset", .mode = Mode::Task, .params = {{"stack", Kind::Json, check_asset}},
             .body = [](Invocation& inv) { return Answer::from(delete_asset(asset_arg(inv, "stack"))); }});
}

}  // namespace lf::media
