// The loopback video stream server started by the set-up step.
#pragma once
#include <cstdint>

#include "common/result.hpp"

namespace lf {
class Runtime;
class CommandTable;
}

namespace lf::media {

struct VideoServerPort {
  uint16_t port = 0;
};

// Binds 127.0.0.1 on a port the system picks, starts serving on the runtime and answers the
// port as soon as the listener is bound (it waits for no client).
Result<uint16_t> start_server(Runtime& runtime);

void register_video_server_commands(CommandTable& table);

}  // namespace lf::media
