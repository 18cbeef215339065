#include "media/media_commands.hpp"

#include "context/app.hpp"
#include "dispatch/dispatcher.hpp"
#include "media/file_commands.hpp"
#include "media/sorter_commands.hpp"
#include "media/video_server.hpp"

namespace lf::media {

void register_media_commands(CommandTable& table) {
  // The set-up step starts the server and registers its port; until then this answers the
  // not-managed text.
  table.add({.name = "get_video_server_port",
             .mode = Mode::Sync,
             .params = {},
             .body = [](Invocation& inv) {
               auto port = inv.app.state().get<VideoServerPort>();
               if (!port)
                 return Answer::failure(
                     "state not managed for field `port` on command `get_video_server_port`. You must call "
                     "`.manage()` before using this command");
               return Answer::success(port->port);
             }});
  register_sorter_commands(table);
  register_file_commands(table);
}

}  // namespace lf::media
