// The loopback video stream server started by the set-up step.
//
// GET /stream?path=<file>&token=<launch token> on 127.0.0.1 only. Requests must name the
// server as Host 127.0.0.1:<port> and carry this launch's token, so neither other local
// processes nor web pages elsewhere can use it to read files. Everything refused is a 404.
// What a request's text asks for (query, range, dates) is read by stream_request.hpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lf {
class Runtime;
}

namespace lf::media {

struct VideoServerPort {
  uint16_t port = 0;
};

// The random token of this launch; the shell hands it to its own pages at load.
struct VideoStreamToken {
  std::string token;
};

struct StreamServer {
  uint16_t port = 0;
  std::string token;
};

// Binds 127.0.0.1 on a port the system picks, starts serving on threads of its own (stopped
// when the runtime is destroyed) and answers as soon as the listener is bound (it waits for
// no client). `allowed_origins` get the
// cross-origin header; every other origin gets none.
Result<StreamServer> start_server(Runtime& runtime, std::vector<std::string> allowed_origins);

// Content type served for a video file name (by its lower-cased extension).
std::string_view video_content_type(std::string_view file_name);

}  // namespace lf::media
