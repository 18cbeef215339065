#include "storage/storage_commands.hpp"

#include <optional>

#include "dispatch/dispatcher.hpp"
#include "storage/dir_stats.hpp"
#include "storage/trash_move.hpp"
#include "storage/trash_purge.hpp"

namespace lf::storage {
namespace {

template <class T>
Answer answer(Result<T> r) {
  if (!r) return Answer::failure(r.error());
  return Answer::success(to_json(*r));
}

}  // namespace

void register_storage_commands(CommandTable& table) {
  table.add({.name = "empty_directory_to_trash",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path}, {"trashPath", Kind::Path}},
             .body =
                 [](Invocation& inv) {
                   return answer(move_contents_to_trash(inv.args.text("path"), inv.args.text("trashPath"), false, 0,
                                                        std::nullopt));
                 },
             .fault_prefix = "Failed to empty folder: "});
  table.add({.name = "sweep_directory_to_trash",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path},
                        {"trashPath", Kind::Path},
                        {"maxAgeSecs", Kind::U64},
                        {"armedAt", Kind::U64}},
             .body =
                 [](Invocation& inv) {
                   return answer(move_contents_to_trash(inv.args.text("path"), inv.args.text("trashPath"), true,
                                                        inv.args.u64("maxAgeSecs"), inv.args.u64("armedAt")));
                 },
             .fault_prefix = "Failed to sweep folder: "});
  table.add({.name = "purge_trash_by_age",
             .mode = Mode::TaskPool,
             .params = {{"trashPath", Kind::Path}, {"maxAgeSecs", Kind::U64}},
             .body =
                 [](Invocation& inv) {
                   return answer(purge_trash(inv.args.text("trashPath"), inv.args.u64("maxAgeSecs")));
                 },
             .fault_prefix = "Failed to purge the Trash: "});
  table.add({.name = "empty_trash",
             .mode = Mode::TaskPool,
             .params = {{"trashPath", Kind::Path}},
             .body = [](Invocation& inv) { return answer(clear_contents(inv.args.text("trashPath"))); },
             .fault_prefix = "Failed to empty the Trash: "});
  table.add({.name = "clear_directory_contents",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path}},
             .body =
                 [](Invocation& inv) {
                   return answer(clear_contents(inv.args.text("path"), /*refuse_link=*/true));
                 },
             .fault_prefix = "Failed to empty folder: "});
  table.add({.name = "get_directory_stats",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path}},
             .body = [](Invocation& inv) { return Answer::success(to_json(directory_stats(inv.args.text("path")))); },
             .fault_prefix = "Failed to measure folder: "});
}

}  // namespace lf::storage
