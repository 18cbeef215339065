// The user interface compiled into the program, and how one request for it is answered.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lf::shell {

// One file of the UI build: its key ("/" + path below the build folder) and its bytes
// compressed with Brotli.
struct EmbeddedFile {
  std::string_view key;
  const unsigned char* data;
  size_t size;
};

// Files sorted by key; the script hashes ("'sha256-…'") apply to every page.
struct EmbeddedTable {
  const EmbeddedFile* files;
  size_t count;
  const std::string_view* script_hashes;
  size_t script_hash_count;
};

// The table generated from the UI build.
const EmbeddedTable& embedded_files();

// Placeholders in a page that are replaced by a fresh nonce on every response.
inline constexpr std::string_view kStyleNoncePlaceholder = "__LF_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__LF_SCRIPT_NONCE__";

struct ServedFile {
  std::string key;  // the file that answered
  std::string content_type;
  std::string body;
  std::string csp;  // set for pages only
};

// Finds the file for a request path (percent-decoded; then the ".html", "/index.html" and
// "/index.html" fallbacks), decompresses it, and for a page fills in fresh nonces and the
// policy: `policy` plus script and style sources. Nothing when no file answers.
std::optional<ServedFile> serve_embedded(const EmbeddedTable& table, std::string_view request_path,
                                         std::string_view policy);

// The standard content type of a file name.
std::string_view content_type_for(std::string_view key);

}  // namespace lf::shell
