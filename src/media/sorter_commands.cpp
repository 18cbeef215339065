#include "media/sorter_commands.hpp"

#include "dispatch/dispatcher.hpp"
#include "media/bracket_scan.hpp"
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

}  // namespace

void register_media_commands(CommandTable& table) {
  table.add({.name = "scan_directory", .subsystem = 3, .mode = Mode::Task, .params = {{"folderPath", Kind::Path}},
             .body = [](Invocation& inv) { return items_answer(scan_dir_inner(inv.args.text("folderPath"))); }});

  table.add({.name = "scan_sorted_shoot", .subsystem = 3, .mode = Mode::Task,
             .params = {{"shootFolder", Kind::Path}},
             .body = [](Invocation& inv) { return items_answer(scan_sorted_shoot(inv.args.text("shootFolder"))); }});

  table.add({.name = "commit_sorted_stacks", .subsystem = 3, .mode = Mode::Task,
             .params = {{"stacks", Kind::AssetList}, {"outputFolder", Kind::Path}},
             .body = [](Invocation& inv) {
               return Answer::from(commit_sorted_stacks(inv.args.assets("stacks"), inv.args.text("outputFolder")));
             }});

  table.add({.name = "move_sorted_asset", .subsystem = 3, .mode = Mode::Task,
             .params = {{"shootFolder", Kind::Path}, {"files", Kind::PathList}, {"targetRoom", Kind::Path}},
             .body = [](Invocation& inv) {
               return paths_answer(move_sorted_asset(inv.args.text("shootFolder"), inv.args.texts("files"),
                                                     inv.args.text("targetRoom")));
             }});

  table.add({.name = "unsort_asset", .subsystem = 3, .mode = Mode::Task,
             .params = {{"files", Kind::PathList}, {"targetDir", Kind::Path}},
             .body = [](Invocation& inv) {
               return paths_answer(unsort_asset(inv.args.texts("files"), inv.args.text("targetDir")));
             }});

  table.add({.name = "rename_asset", .subsystem = 3, .mode = Mode::Task,
             .params = {{"stack", Kind::Asset}, {"newNames", Kind::PathList}},
             .body = [](Invocation& inv) {
               return Answer::from(rename_asset(inv.args.asset("stack"), inv.args.texts("newNames")));
             }});

  // Listed as synchronous, but removing a whole folder must not hold the window's thread:
  // it runs as a task and answers the same JSON.
  table.add({.name = "delete_asset", .subsystem = 3, .mode = Mode::Task, .params = {{"stack", Kind::Asset}},
             .body = [](Invocation& inv) { return Answer::from(delete_asset(inv.args.asset("stack"))); }});
}

}  // namespace lf::media
