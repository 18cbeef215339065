// What a request to the video stream server asks for, read from its text alone: the query's
// path and token, one byte range of a file, HTTP dates, a file name's video kind. Nothing here
// touches a socket or a file; the server (video_server.cpp) decides what to answer.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lf::media {

struct StreamQuery {
  std::optional<std::string> path, token;
};

// The query's `path` and `token`, decoded like a form. The first occurrence of each wins.
StreamQuery parse_stream_query(std::string_view query);

struct ByteRange {
  uint64_t first = 0, last = 0;  // both within the file
};
enum class RangeKind { None, One, Unsatisfiable };

// One byte range of a Range header for a file of `size` bytes, into `out`. None for another
// unit (the whole file is served); several ranges are refused like an unsatisfiable one.
RangeKind parse_byte_range(std::string_view header, uint64_t size, ByteRange& out);

// The IMF-fixdate of `t` ("Sun, 06 Nov 1994 08:49:37 GMT"), and back; nothing for any other form.
std::string http_date(time_t t);
std::optional<time_t> parse_http_date(std::string_view s);

// The lower-cased extension of a path's last component; empty when it has none (or is a dotfile).
std::string extension_of(std::string_view name);
// Whether an extension (as extension_of gives it) names a video the server streams.
bool is_video_kind(const std::string& ext);

}  // namespace lf::media
