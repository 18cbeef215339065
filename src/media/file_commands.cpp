/*
 * Registers the media commands by giving the table a name, a run mode, typed parameters and a body
 * for each. The bodies hold little logic: they unpack the arguments, hand them to the media
 * functions and wrap the outcome as an Answer. An import involves two commands, since copy_media
 * reports progress through app events while cancel_import sets a shared flag from outside that
 * task.
 */
#include "media/file_commands.hpp"

#include "context/app.hpp"
#include "common/utf8.hpp"
#include "dispatch/dispatcher.hpp"
#include "media/drives.hpp"
#include "media/folder_generator.hpp"
#include "media/import.hpp"
#include "media/preview.hpp"
#include "media/trim.hpp"

namespace lf::media {

// A parameter's name in params and the one the body asks for are separate strings that the
// compiler does not compare, so rename both together. Designated initializers must keep the order
// in which the fields are declared.
void register_file_commands(CommandTable& table) {
  table.add({.name = "get_connected_drives",
             .mode = Mode::Sync,
             .params = {},
             .body = [](Invocation&) {
               Json list = Json::array();
               for (auto& d : get_connected_drives()) list.push_back(d);
               return Answer::success(std::move(list));
             }});

  table.add({.name = "list_directory",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path}},
             .body =
                 [](Invocation& inv) {
                   // The body has no failure answer of its own; an exception from read_directory
                   // or to_json passes out of it.
                   Json list = Json::array();
                   for (auto& e : read_directory(inv.args.text("path"))) list.push_back(to_json(e));
                   return Answer::success(std::move(list));
                 },
             .fault_prefix = "Failed to read folder: "});

  // The walk can be long on a big tree, so it runs as a task, off the window's thread.
  table.add({.name = "check_directory_has_files",
             .mode = Mode::Task,
             .params = {{"path", Kind::Path}},
             .body = [](Invocation& inv) {
               return Answer::success(check_directory_has_files(inv.args.text("path")));
             }});

  table.add({.name = "eject_drive",
             .mode = Mode::Task,
             .params = {{"drivePath", Kind::Path}},
             .body = [](Invocation& inv) { return Answer::from(eject_drive(inv.args.text("drivePath"))); }});

  table.add({.name = "copy_media",
             .mode = Mode::Task,
             .params = {{"sources", Kind::PathList}, {"destination", Kind::Path}},
             .body = [](Invocation& inv) {
               // The progress callback holds a reference to the app, not to the invocation, so the
               // app must outlive the copy.
               App& app = inv.app;
               return Answer::from(copy_media(inv.args.texts("sources"), inv.args.text("destination"),
                                              [&app](const Json& p) { app.emit("import_progress", p); }));
             }});

  table.add({.name = "cancel_import",
             .mode = Mode::Sync,
             .params = {},
             .body = [](Invocation&) {
               // Relaxed order is enough to set a lone flag; no other data is handed over with it.
               CANCEL_IMPORT.store(true, std::memory_order_relaxed);
               return Answer::success();
             }});

  table.add({.name = "get_image_preview",
             .mode = Mode::TaskPool,
             .params = {{"path", Kind::Path}, {"highRes", Kind::Bool}},
             .body = [](Invocation& inv) {
               return Answer::from(get_image_preview(inv.args.text("path"), inv.args.boolean("highRes")));
             }});

  table.add({.name = "trim_video",
             .mode = Mode::Task,
             .params = {{"inputPath", Kind::Path}, {"startTime", Kind::F64}, {"endTime", Kind::F64}},
             .body = [](Invocation& inv) {
               auto out = trim_video(inv.args.text("inputPath"), inv.args.f64("startTime"), inv.args.f64("endTime"));
               if (!out) return Answer::failure(out.error());
               // The path may hold bytes that are not UTF-8, so the answer is a text form that
               // need not match the file's name byte for byte.
               return Answer::success(lossy_utf8(*out));
             }});

  table.add({.name = "generate_folders",
             .mode = Mode::Sync,
             .params = {{"outputDir", Kind::Path},
                        {"includeExtras", Kind::Bool},
                        {"autoCreateAerials", Kind::Bool},
                        {"autoCreateVideos", Kind::Bool}},
             .body = [](Invocation& inv) {
               // Three flags of one type follow each other, so a swapped pair would still compile;
               // keep the order of generate_folders's signature.
               return Answer::from(generate_folders(inv.args.text("outputDir"), inv.args.boolean("includeExtras"),
                                                    inv.args.boolean("autoCreateAerials"),
                                                    inv.args.boolean("autoCreateVideos")));
             }});
}

}  // namespace lf::media
