#include "core/core_commands.hpp"
#include "dispatch/dispatcher.hpp"
#include "media/media2_commands.hpp"
#include "media/video_server.hpp"

namespace lf {

std::shared_ptr<const CommandTable> build_command_table() {
  auto t = std::make_shared<CommandTable>();
  core::register_core_commands(*t);
  media::register_video_server_commands(*t);
  media::register_media2_commands(*t);
  return t;
}

}  // namespace lf
